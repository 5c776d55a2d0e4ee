// SPDX-License-Identifier: MIT
// The fixture of the tests that use the library as hosts do: each test loads
// the built library through the real loader, in a fresh current directory,
// with the settings reset.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "reference/reference_conversion.hpp"
#include "support/loaded_library.hpp"
#include "support/scratch_dir.hpp"

namespace zorvek::testing {

enum class Form { plain, packed };

// The library the build made, unless ZORVEK_BITMAP_LIBRARY names another.
inline std::string library_under_test() {
  const char* overridden = std::getenv("ZORVEK_BITMAP_LIBRARY");
  return overridden != nullptr ? overridden : ZORVEK_BITMAP_LIBRARY_PATH;
}

#ifdef ZORVEK_BITMAP_REENTRANT_LIBRARY_PATH
// The reentrant library the build made, unless ZORVEK_BITMAP_REENTRANT_LIBRARY
// names another.
inline std::string reentrant_library_under_test() {
  const char* overridden = std::getenv("ZORVEK_BITMAP_REENTRANT_LIBRARY");
  return overridden != nullptr ? overridden : ZORVEK_BITMAP_REENTRANT_LIBRARY_PATH;
}
#endif

class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = std::make_unique<LoadedLibrary>(library_under_test());
    lib_->set_size(0, 0);
    lib_->set_del_tmp(0);
  }

  int32_t convert(Form form, const char* path) {
    return form == Form::plain ? lib_->create_bitmap(path) : lib_->created_bitmap_packed(path);
  }
  int32_t convert(Form form, const std::string& path) { return convert(form, path.c_str()); }

  // Converts work bytes as "temp" and checks the result against the model.
  void expect_like_reference(const Bytes& work, std::uint16_t first, std::uint16_t second, Form form) {
    write_file("temp", work);
    lib_->set_size(first, second);
    ASSERT_EQ(convert(form, "out.bmp"), ZORVEK_BITMAP_OK);
    const Bytes got = read_file("out.bmp");
    const Bytes expected = zorvek::reference::bitmap_file(work, first, second, form == Form::packed);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_TRUE(got == expected);
  }

  ScratchDir dir_;
  std::unique_ptr<LoadedLibrary> lib_;
};

#ifdef ZORVEK_BITMAP_REENTRANT_LIBRARY_PATH
// Both libraries: the legacy one (lib_), which the reentrant one (re_) is
// held to, loaded side by side as a host that moves over would have them.
class BothLibrariesFixture : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    re_ = std::make_unique<LoadedReentrantLibrary>(reentrant_library_under_test());
  }

  std::unique_ptr<LoadedReentrantLibrary> re_;
};
#endif

// A page-like text: runs, literals, and every odd character the decoder
// knows, so that the two interfaces cannot agree by accident.
inline Bytes page_work(std::mt19937& random, std::size_t pairs) {
  Bytes work = bytes_of("PAGE 1\n");
  const char* const kinds[] = {"00", "FF", "1F", "a7", "\n0", "G "};
  for (std::size_t i = 0; i < pairs;) {
    const char* kind = kinds[random() % 6];
    for (std::size_t n = random() % 600 + 1; n > 0 && i < pairs; --n, ++i) {
      work.push_back(static_cast<std::uint8_t>(kind[0]));
      work.push_back(static_cast<std::uint8_t>(kind[1]));
    }
  }
  return work;
}

// The model's packed bitmap file for count image bytes, without holding
// count bytes: the decoded image, empty or ending in a literal, packs on its
// own, and the blank rest packs as records of 65535 and a remainder.
inline Bytes packed_bitmap(const Bytes& work, std::uint16_t first, std::uint16_t second) {
  Bytes file = zorvek::reference::bitmap_file(work, first, second, false);
  const auto lf = std::find(work.begin(), work.end(), std::uint8_t{'\n'});
  const auto line = static_cast<std::size_t>(lf - work.begin()) + (lf != work.end() ? 1 : 0);
  const std::size_t header_length = line + 5;
  const Bytes image(file.begin() + static_cast<std::ptrdiff_t>(header_length), file.end());
  file.resize(header_length);
  const std::size_t count = static_cast<std::size_t>(first) * second / 8;
  EXPECT_TRUE(image.empty() || (image.back() != 0x00 && image.back() != 0xFF));
  const Bytes records = zorvek::reference::pack(image);
  file.insert(file.end(), records.begin(), records.end());
  const Bytes full_record = zorvek::reference::pack(Bytes(65535, 0x00));
  const std::size_t blank = count - image.size();
  for (std::size_t i = 0; i < blank / 65535; ++i) file.insert(file.end(), full_record.begin(), full_record.end());
  const Bytes rest = zorvek::reference::pack(Bytes(blank % 65535, 0x00));
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}

inline std::string form_name(const ::testing::TestParamInfo<Form>& info) {
  return info.param == Form::plain ? "plain" : "packed";
}

}  // namespace zorvek::testing
