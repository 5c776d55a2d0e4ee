// SPDX-License-Identifier: MIT
// Whether a path names the work file, through any spelling or link:
// converting the work file onto itself would empty it before it is read.
// The tool holds its inputs and outputs apart by the same rules.
#pragma once

#include <cstdio>

#include "io/native_path.hpp"

namespace zorvek::io {

// What a look at two files' identities found: unknown when one of them
// exists (or may) but could not be looked up (a loop of links, a folder
// that may not be searched).
enum class FileMatch { different, same, unknown };

// path against the file open at descriptor fd. A disk file whose identity
// cannot be established is unknown; a path that does not exist, or names a
// device rather than a disk file, certainly names another file.
FileMatch match_open_file(int fd, const char* path, PathRule rule = PathRule::ansi) noexcept;

// The rule of the conversion: unknown counts as naming the open file.
bool names_open_file(std::FILE* open_file, const char* path, PathRule rule = PathRule::ansi) noexcept;

// path against other_path: different when either does not exist, unknown
// when either cannot be looked up.
FileMatch match_paths(const char* path, const char* other_path, PathRule rule = PathRule::ansi) noexcept;

// For when the work file could not be opened: true only when both exist
// and are one file. A work file that cannot even be looked up is out of
// reach, and the bitmap file is created or emptied as always on that failure.
bool names_same_file(const char* path, const char* other_path, PathRule rule = PathRule::ansi) noexcept;

}  // namespace zorvek::io
