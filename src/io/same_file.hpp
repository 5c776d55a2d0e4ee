// Whether a path names the work file, through any spelling or link:
// converting the work file onto itself would empty it before it is read.
// A path whose identity cannot be established counts as naming it; only a
// path that does not exist certainly names another file.
#pragma once

#include <cstdio>

namespace zorvek::io {

// path against the file behind an open stream.
bool names_open_file(std::FILE* open_file, const char* path) noexcept;

// path against another path, for when the work file could not be opened.
bool names_same_file(const char* path, const char* other_path) noexcept;

}  // namespace zorvek::io
