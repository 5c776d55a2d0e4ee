// Whether a path names the file behind an open stream, through any spelling
// or link: converting the work file onto itself would empty it before it is read.
#pragma once

#include <cstdio>

namespace zorvek::io {

bool names_open_file(std::FILE* open_file, const char* path) noexcept;

}  // namespace zorvek::io
