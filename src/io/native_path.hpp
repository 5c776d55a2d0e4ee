// SPDX-License-Identifier: MIT
// How a call's path bytes name a file, and the calls that open, create,
// replace, remove and identify files by such a name. On Windows a path may
// be UTF-8 (the reentrant interface, when its bytes are valid UTF-8), reached
// through the wide-character calls, or in the ANSI code page (the legacy
// interface always, and the reentrant one for bytes that are not UTF-8), as
// every release before 1.2 took it. Elsewhere a path is its bytes, whatever
// the rule. Every call of the file layer that names a file goes through here
// with the rule of the interface that made it.
#pragma once

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zorvek::io {

enum class PathRule {
  ansi,  // the ANSI code page, always
  utf8,  // UTF-8 when the bytes are valid UTF-8, else the ANSI code page
};

// Whether text is valid UTF-8: no overlong forms, no surrogates, nothing
// past U+10FFFF. Plain ASCII is.
bool is_utf8(const char* text) noexcept;

// fopen by the rule; null on failure (out of memory too).
std::FILE* open_stream(const char* path, const char* mode, PathRule rule) noexcept;
// remove() by the rule: whether the file is gone.
bool remove_file(const char* path, PathRule rule) noexcept;

#if defined(_WIN32)
// CreateFileA or CreateFileW by the rule, no security attributes nor template.
HANDLE create_file(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                   PathRule rule) noexcept;
// MoveFileExA or MoveFileExW with MOVEFILE_REPLACE_EXISTING. Both names
// follow the one rule: the name beside a target is its spelling plus ASCII,
// so it is UTF-8 exactly when the target is.
bool move_replacing(const char* from, const char* to, PathRule rule) noexcept;
#endif

}  // namespace zorvek::io
