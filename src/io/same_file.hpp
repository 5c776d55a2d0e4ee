// SPDX-License-Identifier: MIT
// Whether a path names the work file, through any spelling or link:
// converting the work file onto itself would empty it before it is read.
#pragma once

#include <cstdio>

#include "io/native_path.hpp"

namespace zorvek::io {

// path against the file behind an open stream. A disk file whose identity
// cannot be established counts as naming it; a path that does not exist, or
// names a device rather than a disk file, certainly names another file.
bool names_open_file(std::FILE* open_file, const char* path, PathRule rule = PathRule::ansi) noexcept;

// path against another path, for when the work file could not be opened:
// true only when both exist and are one file. A work file that cannot even
// be looked up is out of reach, and the bitmap file is created or emptied as
// always on that failure.
bool names_same_file(const char* path, const char* other_path, PathRule rule = PathRule::ansi) noexcept;

}  // namespace zorvek::io
