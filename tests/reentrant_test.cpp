// SPDX-License-Identifier: MIT
// The reentrant interface, loaded the way hosts load it, held to the legacy
// functions byte for byte, strict with its arguments, exact with its
// buffers (many threads at once: threads_test.cpp).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference/reference_conversion.hpp"
#include "support/library_fixture.hpp"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using zorvek::testing::BothLibrariesFixture;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using zorvek::testing::Form;
using zorvek::testing::page_work;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

// The legacy library (lib_) as the yardstick, the reentrant one (re_) under
// test.
class Reentrant : public BothLibrariesFixture {
 protected:
  // What the legacy functions write for this work file, through "temp".
  Bytes legacy(const Bytes& work, std::uint16_t first, std::uint16_t second, Form form) {
    write_file("temp", work);
    lib_->set_size(first, second);
    EXPECT_EQ(convert(form, "legacy.out"), ZORVEK_BITMAP_OK);
    fs::remove("temp");
    return read_file("legacy.out");
  }

  Bytes by_buffer(const Bytes& work, std::int32_t first, std::int32_t second, Form form) {
    const std::int32_t packed = form == Form::packed;
    Bytes out(re_->max_output_size(work.size(), first, second, packed));
    std::size_t size = 0;
    EXPECT_EQ(re_->convert_buffer(work.data(), work.size(), first, second, packed, out.data(), out.size(), &size),
              ZORVEK_BITMAP_OK);
    EXPECT_LE(size, out.size());
    out.resize(size);
    return out;
  }
};

TEST_F(Reentrant, FileAndBufferGiveTheLegacyBytes) {
  std::mt19937 random(11);
  const struct {
    const char* name;
    Bytes work;
    std::uint16_t first, second;
  } cases[] = {
      {"empty", {}, 0x0102, 0x0304},
      {"no LF", bytes_of("just a header"), 16, 2},
      {"lone character", bytes_of("HDR\n7"), 8, 0x0304},
      {"worked example", bytes_of("HDR\n0123456789ABCDEF"), 0x0102, 0x0304},
      {"line break at the end", bytes_of("HDR\n1F00FF\n"), 40, 1},
      {"page, count below the text", page_work(random, 300000), 4000, 100},
      {"page, count above the text", page_work(random, 300000), 4000, 700},
      {"blank fill past 65535", bytes_of("HDR\n00"), 65535, 40},
  };
  for (const auto& c : cases) {
    for (const Form form : {Form::plain, Form::packed}) {
      SCOPED_TRACE(std::string(c.name) + (form == Form::packed ? ", packed" : ", plain"));
      const Bytes expected = legacy(c.work, c.first, c.second, form);
      ASSERT_TRUE(expected == zorvek::reference::bitmap_file(c.work, c.first, c.second, form == Form::packed));
      write_file("in.work", c.work);
      ASSERT_EQ(re_->convert_file("in.work", "out.zbm", c.first, c.second, form == Form::packed, 0), ZORVEK_BITMAP_OK);
      EXPECT_TRUE(read_file("out.zbm") == expected) << "file";
      EXPECT_TRUE(by_buffer(c.work, c.first, c.second, form) == expected) << "buffer";
    }
  }
}

// Refused before anything is touched: no file appears, none changes.
TEST_F(Reentrant, InvalidArgumentsTouchNothing) {
  write_file("in.work", "\n12");
  const Bytes work = bytes_of("\n12");
  Bytes out(64, 0xA5);
  std::size_t size = 7;
  const struct {
    const char* name;
    std::int32_t result;
  } cases[] = {
      {"first size -1", re_->convert_file("in.work", "out.zbm", -1, 1, 0, 1)},
      {"first size 65536", re_->convert_file("in.work", "out.zbm", 65536, 1, 1, 1)},
      {"second size -1", re_->convert_file("in.work", "out.zbm", 1, -1, 0, 1)},
      {"NULL work path", re_->convert_file(nullptr, "out.zbm", 1, 1, 0, 1)},
      {"NULL bitmap path", re_->convert_file("in.work", nullptr, 1, 1, 0, 1)},
      {"buffer size out of range", re_->convert_buffer(work.data(), work.size(), 1, 70000, 0, out.data(), out.size(), &size)},
      {"NULL work with a size", re_->convert_buffer(nullptr, 3, 1, 1, 0, out.data(), out.size(), &size)},
      {"NULL bitmap with a capacity", re_->convert_buffer(work.data(), work.size(), 1, 1, 0, nullptr, 10, &size)},
      {"NULL bitmap_size", re_->convert_buffer(work.data(), work.size(), 1, 1, 0, out.data(), out.size(), nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, ZORVEK_BITMAP_INVALID_ARGUMENT) << c.name;
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1) << "only in.work is here";
  EXPECT_EQ(read_file("in.work"), work);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(out, Bytes(64, 0xA5));
  EXPECT_EQ(re_->max_output_size(10, 65536, 1, 0), 0u);
  // An empty work file may come as NULL.
  EXPECT_EQ(re_->convert_buffer(nullptr, 0, 8, 1, 1, out.data(), out.size(), &size), ZORVEK_BITMAP_OK);
  EXPECT_EQ(size, 7u) << "marker, sizes, one blank run record";
}

// The bound holds for the worst contents there are, and the capacity is a
// hard limit: one byte short is -400 with the size needed, and not one byte
// lands past it.
TEST_F(Reentrant, BufferCapacityIsExact) {
  Bytes alternating = bytes_of("");  // every byte a run of one: the largest packed body
  for (int i = 0; i < 5000; ++i) alternating.insert(alternating.end(), {'0', '0', 'F', 'F'});
  const struct {
    const char* name;
    Bytes work;
    std::uint16_t first, second;
  } cases[] = {
      {"all header line", Bytes(100000, 'H'), 8, 1},
      {"alternating 00 FF", alternating, 40000, 2},
      {"odd text", bytes_of("\n123"), 65535, 65535},
      {"lone LF", bytes_of("\n"), 0, 0},
  };
  for (const auto& c : cases) {
    for (const std::int32_t packed : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (packed ? ", packed" : ", plain"));
      const std::size_t bound = re_->max_output_size(c.work.size(), c.first, c.second, packed);
      const Bytes whole = by_buffer(c.work, c.first, c.second, packed ? Form::packed : Form::plain);
      ASSERT_LE(whole.size(), bound);
      std::size_t size = 0;
      EXPECT_EQ(re_->convert_buffer(c.work.data(), c.work.size(), c.first, c.second, packed, nullptr, 0, &size),
                ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
      EXPECT_EQ(size, whole.size()) << "a size query";
      Bytes out(whole.size() + 16, 0xA5);
      EXPECT_EQ(re_->convert_buffer(c.work.data(), c.work.size(), c.first, c.second, packed, out.data(),
                                    whole.size() - 1, &size),
                ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
      EXPECT_EQ(size, whole.size());
      for (std::size_t i = whole.size() - 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written past the capacity";
      EXPECT_EQ(re_->convert_buffer(c.work.data(), c.work.size(), c.first, c.second, packed, out.data(), whole.size(),
                                    &size),
                ZORVEK_BITMAP_OK);
      EXPECT_TRUE(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(whole.size())) == whole);
    }
  }
}

// The layout of zorvek_bitmap_info that docs/windows.md gives hosts in
// languages without C's headers: size_t is the pointer's width, and the
// 64-bit struct has 4 bytes of padding after form.
TEST(InfoLayout, AsDocumentedForOtherLanguages) {
  if (sizeof(void*) == 8) {
    EXPECT_EQ(offsetof(zorvek_bitmap_info, header_size), 0u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, first_size), 8u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, second_size), 12u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, form), 16u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, image_size), 24u);
    EXPECT_EQ(sizeof(zorvek_bitmap_info), 32u);
  } else {
    EXPECT_EQ(offsetof(zorvek_bitmap_info, header_size), 0u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, first_size), 4u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, second_size), 8u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, form), 12u);
    EXPECT_EQ(offsetof(zorvek_bitmap_info, image_size), 16u);
    EXPECT_EQ(sizeof(zorvek_bitmap_info), 20u);
  }
}

// And of zorvek_bitmap_drawn: 176 bytes on 32-bit, 184 with the padding
// after problem on 64-bit.
TEST(DrawnLayout, AsDocumentedForOtherLanguages) {
  const bool wide = sizeof(void*) == 8;
  EXPECT_EQ(offsetof(zorvek_bitmap_drawn, first_size), 0u);
  EXPECT_EQ(offsetof(zorvek_bitmap_drawn, second_size), 4u);
  EXPECT_EQ(offsetof(zorvek_bitmap_drawn, image_size), 8u);
  EXPECT_EQ(offsetof(zorvek_bitmap_drawn, form), wide ? 16u : 12u);
  EXPECT_EQ(offsetof(zorvek_bitmap_drawn, problem), wide ? 20u : 16u);
  EXPECT_EQ(sizeof(zorvek_bitmap_drawn().problem), 160u);
  EXPECT_EQ(sizeof(zorvek_bitmap_drawn), wide ? 184u : 176u);
  EXPECT_EQ(alignof(zorvek_bitmap_drawn), wide ? 8u : 4u);
}

// Every code of ZorvekBitmapCommon.h has its own sentence, which hosts
// show as it is (Python's fallback table holds the same words); anything
// else is "unknown result code". The text is static: the same pointer every
// time, from a library that keeps no state.
TEST_F(Reentrant, EveryResultCodeHasItsWords) {
  const struct {
    std::int32_t code;
    const char* text;
  } codes[] = {
      {ZORVEK_BITMAP_OK, "done"},
      {ZORVEK_BITMAP_REMOVE_FAILED, "done, but the work file could not be removed"},
      {ZORVEK_BITMAP_WORK_OPEN_FAILED, "the work file cannot be opened"},
      {ZORVEK_BITMAP_BITMAP_OPEN_FAILED, "the bitmap file cannot be opened"},
      {ZORVEK_BITMAP_BITMAP_WRITE_FAILED, "writing or closing the bitmap file failed"},
      {ZORVEK_BITMAP_WORK_READ_FAILED, "reading or closing the work file failed"},
      {ZORVEK_BITMAP_NO_MEMORY, "out of memory"},
      {ZORVEK_BITMAP_OUTPUT_TOO_SMALL, "the output does not fit in the buffer given"},
      {ZORVEK_BITMAP_INVALID_ARGUMENT, "an argument is out of range or missing"},
      {ZORVEK_BITMAP_NOT_A_BITMAP, "not a bitmap file: no header with the marker and both sizes"},
      {ZORVEK_BITMAP_DAMAGED, "the body is damaged: it fits neither form, or not the form asked for"},
      {ZORVEK_BITMAP_AMBIGUOUS,
       "the body reads both as plain and as packed, with different images; ask for one form"},
      {ZORVEK_BITMAP_READ_FAILED, "reading the bitmap file failed"},
      // Next to real codes, and at the ends of the range.
      {1, "unknown result code"},
      {-2, "unknown result code"},
      {-102, "unknown result code"},
      {-604, "unknown result code"},
      {INT32_MIN, "unknown result code"},
      {INT32_MAX, "unknown result code"},
  };
  for (const auto& c : codes) {
    const char* text = re_->result_text(c.code);
    ASSERT_NE(text, nullptr) << c.code;
    EXPECT_STREQ(text, c.text) << c.code;
    EXPECT_EQ(re_->result_text(c.code), text) << c.code << ": the same static text every time";
  }
  // The old names of -101 and -201 are the same codes, with the same words.
  EXPECT_EQ(re_->result_text(ZORVEK_BITMAP_BITMAP_CLOSE_FAILED), re_->result_text(ZORVEK_BITMAP_BITMAP_WRITE_FAILED));
  EXPECT_EQ(re_->result_text(ZORVEK_BITMAP_WORK_CLOSE_FAILED), re_->result_text(ZORVEK_BITMAP_WORK_READ_FAILED));
}

#if !defined(_WIN32)

// Every file result code from a real condition, with a "temp" of the
// caller's own in the current directory that must come through untouched.
TEST_F(Reentrant, FileResultCodesNeverTouchTheCurrentTemp) {
  write_file("temp", "the caller's own file");
  fs::create_directory("dir.zbm");
  fs::create_symlink("/dev/full", "full.zbm");
  fs::create_symlink("/proc/self/mem", "unreadable.work");
  write_file("in.work", "\n12");
  fs::create_symlink("in.work", "link.zbm");
  const struct {
    const char* name;
    const char* work;
    const char* bitmap;
    std::int32_t expected;
  } cases[] = {
      {"missing work file", "missing.work", "out.zbm", ZORVEK_BITMAP_WORK_OPEN_FAILED},
      {"directory as bitmap", "in.work", "dir.zbm", ZORVEK_BITMAP_BITMAP_OPEN_FAILED},
      {"bitmap path naming the work file", "in.work", "./in.work", ZORVEK_BITMAP_BITMAP_OPEN_FAILED},
      {"bitmap link to the work file", "in.work", "link.zbm", ZORVEK_BITMAP_BITMAP_OPEN_FAILED},
      {"full device", "in.work", "full.zbm", ZORVEK_BITMAP_BITMAP_WRITE_FAILED},
      {"unreadable work file", "unreadable.work", "out.zbm", ZORVEK_BITMAP_WORK_READ_FAILED},
  };
  for (const auto& c : cases) {
    for (const std::int32_t packed : {0, 1}) {
      EXPECT_EQ(re_->convert_file(c.work, c.bitmap, 16, 1, packed, 1), c.expected) << c.name;
      EXPECT_TRUE(fs::exists(c.work) || fs::is_symlink(c.work) || c.expected == ZORVEK_BITMAP_WORK_OPEN_FAILED)
          << c.name << ": the work file is kept";
    }
  }
  EXPECT_EQ(read_file("in.work"), bytes_of("\n12"));

  // A work file that cannot be removed: -1, and the bitmap is complete. An
  // unprivileged child (when we are root, as in CI) so that rights apply.
  fs::create_directory("locked");
  write_file("locked/in.work", "\n12FF");
  fs::permissions("locked/in.work", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(".", fs::perms::all);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(200);
    _exit(-re_->convert_file("locked/in.work", "removed.zbm", 16, 1, 1, 1) & 0xFF);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(-WEXITSTATUS(status), ZORVEK_BITMAP_REMOVE_FAILED);
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_TRUE(fs::exists("locked/in.work"));
  EXPECT_EQ(read_file("removed.zbm"), zorvek::reference::bitmap_file(bytes_of("\n12FF"), 16, 1, true));

  EXPECT_EQ(re_->convert_file("in.work", "deleted.zbm", 16, 1, 0, 1), ZORVEK_BITMAP_OK);
  EXPECT_FALSE(fs::exists("in.work")) << "delete_work removes the work file it was given";
  EXPECT_EQ(read_file("temp"), bytes_of("the caller's own file"));
}

#endif

}  // namespace
