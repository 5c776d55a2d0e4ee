// SPDX-License-Identifier: MIT
// Both libraries, loaded the way hosts load them, with threads about: the
// legacy one while the host's threads come and go, the reentrant one
// converting on many threads at once. This program's cases are the ones
// labelled threads (tests/CMakeLists.txt), which run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference/reference_conversion.hpp"
#include "support/library_fixture.hpp"

namespace {

using zorvek::testing::BothLibrariesFixture;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using zorvek::testing::Form;
using zorvek::testing::LoadedLibrary;
using zorvek::testing::page_work;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

class Threads : public BothLibrariesFixture {};

// Threads of the host come and go while the library is loaded, one of them
// older than the load: the loader tells the library of each (on Windows it
// calls DllMain through the C runtime's entry), and the library must go on
// converting the same bytes, in that thread and after it.
TEST_F(Threads, LegacyHostThreadsComingAndGoingLeaveItWorking) {
  lib_.reset();  // unloaded, so that the next thread starts before the load
  std::promise<void> loaded;
  std::thread older([&] { loaded.get_future().wait(); });
  lib_ = std::make_unique<LoadedLibrary>(zorvek::testing::library_under_test());
  loaded.set_value();
  older.join();

  write_file("temp", "\n12FF0000");
  lib_->set_size(48, 1);
  for (Form form : {Form::plain, Form::packed}) {
    ASSERT_EQ(convert(form, "before.bmp"), ZORVEK_BITMAP_OK);
    int32_t in_thread = -999;
    std::thread([&] { in_thread = convert(form, "thread.bmp"); }).join();
    std::thread([] {}).join();
    ASSERT_EQ(in_thread, ZORVEK_BITMAP_OK);
    ASSERT_EQ(convert(form, "after.bmp"), ZORVEK_BITMAP_OK);
    const Bytes expected = zorvek::reference::bitmap_file(bytes_of("\n12FF0000"), 48, 1, form == Form::packed);
    EXPECT_EQ(read_file("before.bmp"), expected);
    EXPECT_EQ(read_file("thread.bmp"), expected);
    EXPECT_EQ(read_file("after.bmp"), expected);
  }
}

// Many threads at once, each through both calls with its own sizes, form
// and paths, all in the same directory: every output is checked.
TEST_F(Threads, ReentrantConversionsAtOnce) {
  constexpr std::size_t kThreads = 8;
  std::mt19937 random(13);
  std::vector<Bytes> works;
  for (std::size_t t = 0; t < kThreads; ++t) works.push_back(page_work(random, 20000 + 3000 * t));
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto first = static_cast<std::uint16_t>(800 + 8 * t);
      const std::uint16_t second = 30;
      const std::int32_t packed = t % 2;
      const Bytes expected = zorvek::reference::bitmap_file(works[t], first, second, packed != 0);
      const std::string work_path = "work" + std::to_string(t);
      const std::string bitmap_path = "out" + std::to_string(t) + ".zbm";
      write_file(work_path, works[t]);
      // Failures are appended, not made by "text" + std::to_string: GCC 12
      // for 32-bit Windows warns falsely of overlapping copies there.
      for (int round = 0; round < 10; ++round) {
        if (re_->convert_file(work_path.c_str(), bitmap_path.c_str(), first, second, packed, 0) != ZORVEK_BITMAP_OK ||
            read_file(bitmap_path) != expected) {
          (failures[t] = "file, round ") += std::to_string(round);
          return;
        }
        Bytes out(re_->max_output_size(works[t].size(), first, second, packed));
        std::size_t size = 0;
        if (re_->convert_buffer(works[t].data(), works[t].size(), first, second, packed, out.data(), out.size(),
                                &size) != ZORVEK_BITMAP_OK ||
            Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)) != expected) {
          (failures[t] = "buffer, round ") += std::to_string(round);
          return;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
