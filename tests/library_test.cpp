// SPDX-License-Identifier: MIT
// The exported behaviour, through the library loaded the way hosts load it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference/reference_conversion.hpp"
#include "support/library_fixture.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using zorvek::testing::Form;
using zorvek::testing::LibraryFixture;
using zorvek::testing::LoadedLibrary;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

class Library : public LibraryFixture {};

struct WorkedExample {
  const char* name;
  std::string work;
  std::uint16_t first_size;
  std::uint16_t second_size;
  Form form;
  Bytes bitmap;
};

// Without it GoogleTest prints the object's raw bytes, padding included,
// which memcheck rightly reports as uninitialised.
void PrintTo(const WorkedExample& example, std::ostream* out) { *out << example.name; }

Bytes header(const std::string& line, std::uint16_t first, std::uint16_t second) {
  Bytes out = bytes_of(line);
  for (std::uint8_t b : {std::uint8_t{0xFD}, std::uint8_t(first & 0xFF), std::uint8_t(first >> 8),
                         std::uint8_t(second & 0xFF), std::uint8_t(second >> 8)})
    out.push_back(b);
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class WorkedExamples : public Library, public ::testing::WithParamInterface<WorkedExample> {};

TEST_P(WorkedExamples, GiveTheseBytes) {
  const WorkedExample& example = GetParam();
  write_file("temp", example.work);
  lib_->set_size(example.first_size, example.second_size);
  ASSERT_EQ(convert(example.form, "out.bmp"), ZORVEK_BITMAP_OK);
  EXPECT_EQ(read_file("out.bmp"), example.bitmap);
}

const std::string kAllDigits = "0123456789ABCDEF";

INSTANTIATE_TEST_SUITE_P(
    Conversions, WorkedExamples,
    ::testing::Values(
        // name, work file, first, second, form, bitmap file
        WorkedExample{"every_digit", "HDR\n" + kAllDigits, 0x0102, 0x0304, Form::plain,
                      header("HDR\n", 0x0102, 0x0304) + Bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}},
        WorkedExample{"lower_case_is_no_digit", "\naf", 1, 1, Form::plain, header("\n", 1, 1) + Bytes{0x61}},
        WorkedExample{"lone_last_takes_previous", "\n123", 1, 1, Form::plain, header("\n", 1, 1) + Bytes{0x21, 0x23}},
        WorkedExample{"lone_only_takes_size_byte", "\n7", 0, 0x0304, Form::plain, header("\n", 0, 0x0304) + Bytes{0x37}},
        WorkedExample{"size_byte_is_digit_code", "\n7", 0, 0x4100, Form::plain, header("\n", 0, 0x4100) + Bytes{0xA7}},
        WorkedExample{"size_byte_is_lower_case", "\n7", 0, 0x6100, Form::plain, header("\n", 0, 0x6100) + Bytes{0x17}},
        WorkedExample{"trailing_line_feed", "\n1234\n", 2, 2, Form::plain, header("\n", 2, 2) + Bytes{0x21, 0x43, 0x4A}},
        WorkedExample{"no_line_feed_is_all_header", "HEADER 12", 5, 6, Form::plain, header("HEADER 12", 5, 6)},
        WorkedExample{"empty_work_file", "", 0x0A0A, 0x1A0D, Form::plain, header("", 0x0A0A, 0x1A0D)},
        WorkedExample{"length_follows_text_not_sizes", "\n1122334455", 8, 1, Form::plain,
                      header("\n", 8, 1) + Bytes{0x11, 0x22, 0x33, 0x44, 0x55}},
        WorkedExample{"packed_short_zero_run", "\n120034", 24, 1, Form::packed,
                      header("\n", 24, 1) + Bytes{0x21, 0x00, 0x01, 0x43}},
        WorkedExample{"packed_zero_run", "\n00000000", 32, 1, Form::packed, header("\n", 32, 1) + Bytes{0x00, 0x04}},
        WorkedExample{"packed_full_run", "\nFFFF", 16, 1, Form::packed, header("\n", 16, 1) + Bytes{0xFF, 0x02}},
        WorkedExample{"packed_extra_pairs_dropped", "\n1100000000", 32, 1, Form::packed,
                      header("\n", 32, 1) + Bytes{0x11, 0x00, 0x03}},
        WorkedExample{"packed_remainder_bits_lost", "\n1234", 10, 1, Form::packed, header("\n", 10, 1) + Bytes{0x21}},
        WorkedExample{"packed_zero_size", "\n1234", 0, 9, Form::packed, header("\n", 0, 9)},
        WorkedExample{"packed_short_text_is_blank", "\n12", 64, 1, Form::packed,
                      header("\n", 64, 1) + Bytes{0x21, 0x00, 0x07}},
        WorkedExample{"line_feeds_untranslated", "\n\n\n", 0x0A0A, 0x1A0A, Form::plain,
                      header("\n", 0x0A0A, 0x1A0A) + Bytes{0xAA}},
        WorkedExample{"packed_line_feeds_untranslated", "\n\n\n", 0x000A, 0x0A00, Form::packed,
                      header("\n", 0x000A, 0x0A00) + Bytes{0xAA, 0x00, 0x00, 0x7F, 0x0C}},
        // Text-mode streams would read "H\r\n" as "H\n", stop at 0x1A and
        // write 0x0A (sizes, the pair A0) as CR LF.
        WorkedExample{"cr_lf_and_1a_untranslated", "H\r\n\x1A" "1\r\nA023", 0x000A, 0x0A08, Form::plain,
                      header("H\r\n", 0x000A, 0x0A08) + Bytes{0x1A, 0xAD, 0x0A, 0x32}},
        WorkedExample{"packed_cr_lf_and_1a_untranslated", "H\r\n\x1A" "1\r\nA023", 0x000A, 0x0A08, Form::packed,
                      header("H\r\n", 0x000A, 0x0A08) + Bytes{0x1A, 0xAD, 0x0A, 0x32, 0x00, 0x00, 0x86, 0x0C}}),
    [](const auto& test) { return std::string(test.param.name); });

// An image of stretches of literals, 0x00 and 0xFF of every length up to a few
// thousand bytes, over several blocks of the file layer: runs cross the ends
// of blocks and of the packer's steps everywhere, on whichever kernels this
// processor gets. Odd sizes leave pairs over and an odd last character.
TEST_F(Library, PagesOfRunsAndLiteralsAgreeWithTheModel) {
  std::mt19937 random(17);
  Bytes work = bytes_of("page\n");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  while (work.size() < 3 * (std::size_t{1} << 20)) {
    const std::size_t length = random() % (random() % 4 == 0 ? 3000 : 40) + 1;
    const auto kind = random() % 3;
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte = kind == 0 ? static_cast<std::uint8_t>(random() % 254 + 1) : kind == 1 ? 0x00 : 0xFF;
      work.push_back(static_cast<std::uint8_t>(kDigits[byte & 0x0F]));
      work.push_back(static_cast<std::uint8_t>(kDigits[byte >> 4]));
    }
  }
  work.push_back('7');
  for (Form form : {Form::plain, Form::packed}) {
    SCOPED_TRACE(form == Form::plain ? "plain" : "packed");
    expect_like_reference(work, 8192, 1500, form);
  }
}

// The file layer reads in blocks of 1 MiB: a header line longer than a block,
// a pair cut by a block's end and a lone last character just after it.
TEST_F(Library, BlockEdgesAreInvisible) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::mt19937 random(3);
  for (std::size_t header_length : {std::size_t{1}, std::size_t{2}, kBlock - 1, kBlock, kBlock + 1, kBlock + 3}) {
    for (std::size_t total : {std::size_t{0}, kBlock + 1, kBlock + 2, kBlock + 3, 2 * kBlock + 1, 2 * kBlock + 2}) {
      const std::size_t text_length = total > header_length ? total - header_length : 0;
      Bytes work(header_length, 'H');
      work.back() = '\n';
      for (std::size_t i = 0; i < text_length; ++i) work.push_back(static_cast<std::uint8_t>("0123456789ABCDEFa\n"[random() % 18]));
      for (Form form : {Form::plain, Form::packed}) {
        SCOPED_TRACE(std::to_string(header_length) + " + " + std::to_string(text_length));
        expect_like_reference(work, 4096, 0x4142, form);
      }
    }
  }
}

TEST_F(Library, ConversionBeforeAnySettingWritesZeroSizes) {
  // Settings of a previous load must not survive unloading.
  lib_->set_size(5, 7);
  lib_->set_del_tmp(1);
  lib_.reset();
  lib_ = std::make_unique<LoadedLibrary>(zorvek::testing::library_under_test());
  write_file("temp", "\n1234");
  ASSERT_EQ(lib_->created_bitmap_packed("out.bmp"), ZORVEK_BITMAP_OK);
  EXPECT_EQ(read_file("out.bmp"), header("\n", 0, 0));
  EXPECT_TRUE(fs::exists("temp"));
}

TEST_F(Library, SetSizeKeepsTheLow16Bits) {
  write_file("temp", "\n");
  lib_->set_size(65536 + 5, -1);
  ASSERT_EQ(lib_->create_bitmap("out.bmp"), ZORVEK_BITMAP_OK);
  EXPECT_EQ(read_file("out.bmp"), header("\n", 5, 0xFFFF));
}

TEST_F(Library, SettingsHoldUntilSetAgain) {
  write_file("temp", "\nAB");
  lib_->set_size(1, 2);
  ASSERT_EQ(lib_->create_bitmap("first.bmp"), ZORVEK_BITMAP_OK);
  ASSERT_EQ(lib_->create_bitmap("second.bmp"), ZORVEK_BITMAP_OK);
  lib_->set_size(3, 4);
  ASSERT_EQ(lib_->create_bitmap("third.bmp"), ZORVEK_BITMAP_OK);
  EXPECT_EQ(read_file("first.bmp"), header("\n", 1, 2) + Bytes{0xBA});
  EXPECT_EQ(read_file("second.bmp"), read_file("first.bmp"));
  EXPECT_EQ(read_file("third.bmp"), header("\n", 3, 4) + Bytes{0xBA});
}

TEST_F(Library, DeleteFlagKeepsItsLow8Bits) {
  struct Case {
    int32_t flag;
    bool removed;
  };
  for (Form form : {Form::plain, Form::packed}) {
    for (const Case c : {Case{0, false}, Case{256, false}, Case{2, true}, Case{1, true}, Case{-1, true}}) {
      write_file("temp", "\n12");
      lib_->set_del_tmp(c.flag);
      EXPECT_EQ(convert(form, "out.bmp"), ZORVEK_BITMAP_OK);
      EXPECT_EQ(fs::exists("temp"), !c.removed) << "flag " << c.flag;
      EXPECT_EQ(fs::file_size("out.bmp"), 6u + (form == Form::plain ? 1u : 0u));
    }
  }
}

TEST_F(Library, EntryRoutineSucceedsForEveryReason) {
  for (uint32_t reason : {0u, 1u, 2u, 3u, 99u}) EXPECT_EQ(lib_->dll_main(nullptr, reason, nullptr), 1);
}

// Failures, each from a real condition, in both forms.
class Failures : public Library, public ::testing::WithParamInterface<Form> {};

TEST_P(Failures, MissingWorkFileLeavesAnEmptyBitmap) {
  write_file("out.bmp", "old content");
  EXPECT_EQ(convert(GetParam(), "out.bmp"), ZORVEK_BITMAP_WORK_OPEN_FAILED);
  EXPECT_TRUE(fs::exists("out.bmp"));
  EXPECT_EQ(fs::file_size("out.bmp"), 0u);
}

TEST_P(Failures, DirectoryAsWorkFile) {
  fs::create_directory("temp");
  EXPECT_EQ(convert(GetParam(), "out.bmp"), ZORVEK_BITMAP_WORK_OPEN_FAILED);
  EXPECT_TRUE(fs::is_directory("temp"));
}

TEST_P(Failures, BothOpensFailingReportsTheWorkFile) {
  EXPECT_EQ(convert(GetParam(), "missing/out.bmp"), ZORVEK_BITMAP_WORK_OPEN_FAILED);
}

TEST_P(Failures, BitmapInAMissingDirectory) {
  write_file("temp", "\n12");
  lib_->set_del_tmp(1);
  EXPECT_EQ(convert(GetParam(), "missing/out.bmp"), ZORVEK_BITMAP_BITMAP_OPEN_FAILED);
  EXPECT_EQ(read_file("temp"), bytes_of("\n12"));
}

TEST_P(Failures, NullBitmapPathChangesNothing) {
  EXPECT_EQ(convert(GetParam(), nullptr), ZORVEK_BITMAP_WORK_OPEN_FAILED);
  write_file("temp", "\n12");
  lib_->set_del_tmp(1);
  EXPECT_EQ(convert(GetParam(), nullptr), ZORVEK_BITMAP_BITMAP_OPEN_FAILED);
  EXPECT_EQ(read_file("temp"), bytes_of("\n12"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1) << "only temp is here";
}

TEST_P(Failures, DirectoryAsBitmapFile) {
  write_file("temp", "\n12");
  fs::create_directory("out.bmp");
  EXPECT_EQ(convert(GetParam(), "out.bmp"), ZORVEK_BITMAP_BITMAP_OPEN_FAILED);
  EXPECT_TRUE(fs::exists("temp"));
}

TEST_P(Failures, BitmapPathNamingTheWorkFile) {
  write_file("temp", "\n1234");
  fs::create_hard_link("temp", "hard");
  fs::create_directory("sub");
  std::vector<std::string> paths = {"temp", "./temp", "sub/../temp", (dir_.path() / "temp").string(), "hard"};
#if defined(_WIN32)
  // Letter case and either separator name the same file here. (Symbolic
  // links need a privilege on Windows, and Wine makes none.)
  paths.insert(paths.end(), {"TEMP", ".\\Temp", "sub\\..\\tEmP"});
#else
  fs::create_symlink("temp", "link");
  paths.push_back("link");
#endif
  lib_->set_del_tmp(1);
  for (const std::string& path : paths) {
    EXPECT_EQ(convert(GetParam(), path), ZORVEK_BITMAP_BITMAP_OPEN_FAILED) << path;
    EXPECT_EQ(read_file("temp"), bytes_of("\n1234")) << path;
  }
}

// A device has no file identity to compare with the work file's, yet it is
// never the work file: a host may throw a bitmap away this way.
TEST_P(Failures, DeviceAsBitmapConverts) {
#if defined(_WIN32)
  const char* devices[] = {"NUL", "nul", "\\\\.\\NUL"};
#else
  const char* devices[] = {"/dev/null"};
#endif
  write_file("temp", "\n1234");
  lib_->set_size(16, 1);
  for (const char* device : devices) {
    EXPECT_EQ(convert(GetParam(), device), ZORVEK_BITMAP_OK) << device;
    EXPECT_EQ(read_file("temp"), bytes_of("\n1234")) << device;
  }
}

#if !defined(_WIN32)

TEST_P(Failures, FullDeviceKeepsTheWorkFile) {
  // A link of our own: the conversion may treat its output as disposable,
  // and /dev/full itself must never be handed to it.
  fs::create_symlink("/dev/full", "full.bmp");
  const std::string work = "\n" + std::string(1 << 16, '7');
  write_file("temp", work);
  lib_->set_size(65535, 65535);
  lib_->set_del_tmp(1);
  EXPECT_EQ(convert(GetParam(), "full.bmp"), ZORVEK_BITMAP_BITMAP_WRITE_FAILED);
  EXPECT_EQ(read_file("temp"), bytes_of(work));
}

TEST_P(Failures, UnreadableWorkFileIsReported) {
  // Opens for update, but every read fails (address 0 is never mapped).
  fs::create_symlink("/proc/self/mem", "temp");
  lib_->set_del_tmp(1);
  EXPECT_EQ(convert(GetParam(), "out.bmp"), ZORVEK_BITMAP_WORK_READ_FAILED);
  EXPECT_TRUE(fs::is_symlink("temp"));
}

// Runs fn as an unprivileged user when we are root (as in CI), so that file
// permissions really apply; returns fn's result.
int as_unprivileged(const std::function<int()>& fn) {
  if (geteuid() != 0) return fn();
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(200);
    _exit(fn() & 0xFF);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -999;
}

TEST_P(Failures, UnremovableWorkFileGivesMinusOneAndACompleteBitmap) {
  // "temp" is writable by anyone but lies in a directory nobody else may
  // change; the bitmap goes to a directory that anyone may write.
  fs::create_directory("locked");
  fs::create_directory("open");
  fs::permissions("open", fs::perms::all);
  write_file("locked/temp", "\n12FF");
  fs::permissions("locked/temp", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::permissions("locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  if (geteuid() != 0) fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  const std::string bitmap = (dir_.path() / "open" / "out.bmp").string();
  lib_->set_size(16, 1);
  lib_->set_del_tmp(1);
  const Form form = GetParam();
  const int result = as_unprivileged([&] {
    if (chdir("locked") != 0) return 100;
    return int{convert(form, bitmap)};
  });
  if (geteuid() != 0) fs::permissions("locked", fs::perms::owner_all);
  EXPECT_EQ(result, ZORVEK_BITMAP_REMOVE_FAILED);
  EXPECT_TRUE(fs::exists("locked/temp"));
  EXPECT_EQ(read_file(bitmap), header("\n", 16, 1) + (form == Form::plain ? Bytes{0x21, 0xFF} : Bytes{0x21, 0xFF, 0x01}));
}

TEST_P(Failures, ReadOnlyWorkFileCannotBeOpenedForUpdate) {
  write_file("temp", "\n12");
  fs::permissions("temp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_.path(), fs::perms::all);
  const Form form = GetParam();
  const std::string bitmap = (dir_.path() / "out.bmp").string();
  EXPECT_EQ(as_unprivileged([&] { return int{convert(form, bitmap)}; }), ZORVEK_BITMAP_WORK_OPEN_FAILED);
}

TEST_P(Failures, UnsearchableCurrentDirectoryStillEmptiesTheBitmap) {
  // The current directory loses its search right, so "temp" cannot even be
  // looked up; the bitmap file lies elsewhere and is writable.
  fs::create_directory("open");
  fs::permissions("open", fs::perms::all);
  write_file("open/out.bmp", "old content");
  fs::permissions("open/out.bmp", fs::perms::all);
  const fs::path closed = dir_.path() / "closed";
  fs::create_directory(closed);
  if (geteuid() == 0 && chown(closed.c_str(), 65534, 65534) != 0) FAIL() << "chown";
  const Form form = GetParam();
  const std::string bitmap = (dir_.path() / "open" / "out.bmp").string();
  const int result = as_unprivileged([&] {
    if (chdir(closed.c_str()) != 0 || chmod(".", 0) != 0) return 100;
    const int code = convert(form, bitmap);
    chmod(".", 0700);
    return chdir(dir_.path().c_str()) == 0 ? code : 101;
  });
  EXPECT_EQ(result, ZORVEK_BITMAP_WORK_OPEN_FAILED);
  EXPECT_EQ(fs::file_size(bitmap), 0u);
}

#else

// Another program holding a file open without sharing it: the everyday way
// on Windows for a file to be unopenable or unremovable. (A read-only work
// file is not among them: Wine running as root opens it for update anyway.)
TEST_P(Failures, FilesHeldOpenByAnotherProgram) {
  struct Case {
    const char* what;
    const char* held;
    DWORD share;
    int32_t result;
  };
  const Case cases[] = {
      // what, file held open, sharing it allows, result
      {"work file not shared for writing", "temp", FILE_SHARE_READ, ZORVEK_BITMAP_WORK_OPEN_FAILED},
      {"bitmap file not shared", "out.bmp", 0, ZORVEK_BITMAP_BITMAP_OPEN_FAILED},
      {"work file not shared for deletion", "temp", FILE_SHARE_READ | FILE_SHARE_WRITE, ZORVEK_BITMAP_REMOVE_FAILED},
  };
  const Form form = GetParam();
  lib_->set_size(16, 1);
  lib_->set_del_tmp(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("temp", "\n12FF");
    write_file("out.bmp", "old content");
    const HANDLE held = CreateFileA(c.held, GENERIC_READ, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const int32_t result = convert(form, "out.bmp");
    CloseHandle(held);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(read_file("temp"), bytes_of("\n12FF"));
    if (c.result == ZORVEK_BITMAP_REMOVE_FAILED) {
      EXPECT_EQ(read_file("out.bmp"), header("\n", 16, 1) + (form == Form::plain ? Bytes{0x21, 0xFF} : Bytes{0x21, 0xFF, 0x01}));
    }
  }
}

#endif

INSTANTIATE_TEST_SUITE_P(BothForms, Failures, ::testing::Values(Form::plain, Form::packed),
                         zorvek::testing::form_name);

}  // namespace
