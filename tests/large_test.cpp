// SPDX-License-Identifier: MIT
// The legacy library at the largest sizes, loaded the way hosts load it:
// runs beyond the record length against the model, and the largest image in
// a bounded address space. Too large for valgrind (a byte-at-a-time model of
// 512 MiB images, and a child's bounded address space where valgrind's own
// mappings cannot live): this program's cases are the ones labelled large
// (tests/CMakeLists.txt), which memcheck leaves out.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "reference/reference_conversion.hpp"
#include "support/library_fixture.hpp"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using zorvek::testing::Form;
using zorvek::testing::LibraryFixture;
using zorvek::testing::packed_bitmap;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

class Large : public LibraryFixture {};

// Runs up to and beyond the 16-bit record length, against the model.
TEST_F(Large, LongRunsAgreeWithTheModel) {
  struct Sizes {
    std::uint16_t first, second;
  };
  for (const Sizes sizes : {Sizes{2040, 1}, Sizes{2048, 1}, Sizes{2400, 1}, Sizes{8, 65535}, Sizes{65535, 16},
                            Sizes{65535, 17}, Sizes{65535, 65535}}) {
    for (const char* text : {"\n", "\nFFFF", "\n00FF00"}) {
      SCOPED_TRACE(std::to_string(sizes.first) + "x" + std::to_string(sizes.second) + text);
      expect_like_reference(bytes_of(text), sizes.first, sizes.second, Form::packed);
    }
  }
}

// POSIX: a child process and its address-space limit. Not under
// AddressSanitizer, whose shadow memory needs terabytes of address space.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)

class LargeBothForms : public LibraryFixture, public ::testing::WithParamInterface<Form> {};

// No buffer grows with the image: at the largest sizes (536,854,528 image
// bytes) the conversion runs in a child whose address space may grow by only
// 48 MiB, so an image-sized allocation fails and the result shows it.
TEST_P(LargeBothForms, LargestSizesConvertInABoundedAddressSpace) {
  const Bytes work = bytes_of("HDR\n12");
  write_file("temp", work);
  lib_->set_size(65535, 65535);
  const pid_t child = fork();
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    const rlim_t bound = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{48} << 20);
    const rlimit limit{bound, bound};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(250);
    _exit(-convert(GetParam(), "out.bmp") & 0xFF);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the conversion crashed";
  EXPECT_EQ(-WEXITSTATUS(status), ZORVEK_BITMAP_OK);
  const Bytes expected = GetParam() == Form::packed ? packed_bitmap(work, 65535, 65535)
                                                    : zorvek::reference::bitmap_file(work, 65535, 65535, false);
  EXPECT_TRUE(read_file("out.bmp") == expected);
}

INSTANTIATE_TEST_SUITE_P(BothForms, LargeBothForms, ::testing::Values(Form::plain, Form::packed),
                         zorvek::testing::form_name);

#endif

}  // namespace
