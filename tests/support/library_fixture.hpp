// SPDX-License-Identifier: MIT
// The fixture of the tests that use the library as hosts do: each test loads
// the built library through the real loader, in a fresh current directory,
// with the settings reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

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

  ScratchDir dir_;
  std::unique_ptr<LoadedLibrary> lib_;
};

inline std::string form_name(const ::testing::TestParamInfo<Form>& info) {
  return info.param == Form::plain ? "plain" : "packed";
}

}  // namespace zorvek::testing
