// SPDX-License-Identifier: MIT
// The library at its limits, through the real loader: a bitmap file that
// stops growing in the middle of a conversion or on a full device, and the
// largest sizes with work files from empty to several blocks long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "reference/reference_conversion.hpp"
#include "support/library_fixture.hpp"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using zorvek::testing::Form;
using zorvek::testing::LibraryFixture;
using zorvek::testing::packed_bitmap;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

class Limits : public LibraryFixture, public ::testing::WithParamInterface<Form> {
 protected:
  bool packed() const { return GetParam() == Form::packed; }
  int32_t convert(const std::string& path) { return LibraryFixture::convert(GetParam(), path); }
};

// Image text of n characters whose last pair decodes to 0x21, a literal.
Bytes text_ending_in_literal(std::size_t n) {
  Bytes text(n);
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<std::uint8_t>("0F37AC9B"[(i * 5 + i / 7) % 8]);
  text[n - 2] = '1';
  text[n - 1] = '2';
  return text;
}

TEST_P(Limits, LargestSizesWithEmptyShortAndLongWorkFiles) {
  Bytes long_work = bytes_of("LONG HEADER\n");
  const Bytes text = text_ending_in_literal((std::size_t{3} << 20) + 1);
  long_work.insert(long_work.end(), text.begin(), text.end());
  struct Case {
    const char* name;
    Bytes work;
  };
  // The short text is one lone character: its high nibble comes from the
  // high byte of second_size, 0xFF.
  for (const Case& c : {Case{"empty", {}}, Case{"short", bytes_of("HDR\n1")}, Case{"long", long_work}}) {
    SCOPED_TRACE(c.name);
    write_file("temp", c.work);
    lib_->set_size(65535, 65535);
    lib_->set_del_tmp(1);
    ASSERT_EQ(convert("out.bmp"), ZORVEK_BITMAP_OK);
    EXPECT_FALSE(fs::exists("temp"));
    const Bytes expected = packed() ? packed_bitmap(c.work, 65535, 65535) : zorvek::reference::bitmap_file(c.work, 65535, 65535, false);
    const Bytes got = read_file("out.bmp");
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

#if !defined(_WIN32)

// A bitmap file that may not grow past 64 KiB (RLIMIT_FSIZE, in a child so
// that the limit dies with it): the write fails in the middle of the body.
TEST_P(Limits, WriteFailingMidFileKeepsTheWorkFile) {
  constexpr rlim_t kLimit = 64 * 1024;
  Bytes work = bytes_of("HDR\n");
  const Bytes text = text_ending_in_literal(std::size_t{1} << 20);
  work.insert(work.end(), text.begin(), text.end());
  write_file("temp", work);
  lib_->set_size(8192, 1024);
  lib_->set_del_tmp(1);
  const pid_t child = fork();
  if (child == 0) {
    // Past the limit, write(2) fails with EFBIG instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(250);
    _exit(-convert("out.bmp") & 0xFF);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(-WEXITSTATUS(status), ZORVEK_BITMAP_BITMAP_WRITE_FAILED);
  EXPECT_EQ(read_file("temp"), work);
  const Bytes expected = zorvek::reference::bitmap_file(work, 8192, 1024, packed());
  const Bytes got = read_file("out.bmp");
  ASSERT_EQ(got.size(), kLimit) << "the bitmap file should stop at the limit";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "the bytes before the limit are wrong";
}

// A work file that never ends (/dev/zero, which holds no LF: all of it is
// header line) into a bitmap file on a full device: the first failed write
// ends the conversion. Were it noticed only at the finish, this would never
// return; CTest's timeout is what bounds it.
TEST_P(Limits, EndlessWorkFileStopsAtTheFirstFailedWrite) {
  fs::create_symlink("/dev/zero", "temp");
  fs::create_symlink("/dev/full", "full.bmp");
  lib_->set_size(65535, 65535);
  lib_->set_del_tmp(1);
  EXPECT_EQ(convert("full.bmp"), ZORVEK_BITMAP_BITMAP_WRITE_FAILED);
  EXPECT_TRUE(fs::is_symlink("temp")) << "the work file is kept";
}

#endif

INSTANTIATE_TEST_SUITE_P(BothForms, Limits, ::testing::Values(Form::plain, Form::packed),
                         zorvek::testing::form_name);

}  // namespace
