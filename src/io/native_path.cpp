// SPDX-License-Identifier: MIT
// The path rule made into system calls: on Windows, UTF-8 to UTF-16 for the
// wide calls; elsewhere the byte calls themselves.
#include "io/native_path.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace zorvek::io {

// On Windows each wrapper asks wide(), which wants both the utf8 rule and bytes that pass is_utf8;
// the names are then either widened for the W call or handed unchanged to the narrow one.
// widened() decodes without checking, so that validation has to come first. The wrappers are
// noexcept, so running out of memory while widening becomes their ordinary failure value.
// Elsewhere the rule is ignored.
bool is_utf8(const char* text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    const unsigned lead = *s++;
    if (lead < 0x80) continue;
    int more = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;  // a continuation byte first, C0/C1, or F5 and above
    }
    for (; more > 0; --more, ++s) {
      if ((*s & 0xC0) != 0x80) return false;  // the terminator included
      code = (code << 6) | (*s & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 AF decodes to 0x2F, below its least 0x800;
    // F4 90 80 80 gives 0x110000; ED A0 80 gives the surrogate 0xD800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

#if defined(_WIN32)

namespace {

// The UTF-16 spelling of a valid UTF-8 text.
std::wstring widened(const char* text) {
  std::wstring out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    std::uint32_t code = *s++;
    int more = code < 0x80 ? 0 : code < 0xE0 ? 1 : code < 0xF0 ? 2 : 3;
    // Strips the length marker from the lead byte, leaving 0x1F, 0x0F or 0x07 of it for one, two
    // or three following bytes.
    if (more > 0) code &= 0x3Fu >> more;
    for (; more > 0; --more) code = (code << 6) | (*s++ & 0x3Fu);
    if (code >= 0x10000) {
      // Two units are needed here: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
      // lower ten bits 0x200 give DE00.
      code -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
  }
  return out;
}

bool wide(const char* path, PathRule rule) noexcept { return rule == PathRule::utf8 && is_utf8(path); }

}  // namespace

std::FILE* open_stream(const char* path, const char* mode, PathRule rule) noexcept try {
  if (!wide(path, rule)) return std::fopen(path, mode);
  return _wfopen(widened(path).c_str(), widened(mode).c_str());
} catch (const std::bad_alloc&) {
  return nullptr;
}

bool remove_file(const char* path, PathRule rule) noexcept try {
  if (!wide(path, rule)) return std::remove(path) == 0;
  return DeleteFileW(widened(path).c_str()) != 0;
} catch (const std::bad_alloc&) {
  return false;
}

HANDLE create_file(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                   PathRule rule) noexcept try {
  if (!wide(path, rule)) return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
  return CreateFileW(widened(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
} catch (const std::bad_alloc&) {
  // No system call failed here, so the error is set by hand; otherwise GetLastError would return a
  // stale code.
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return INVALID_HANDLE_VALUE;
}

bool move_replacing(const char* from, const char* to, PathRule rule) noexcept try {
  // Only to is tested, yet from is widened too: a from cut off mid-sequence would carry widened()
  // past its terminator.
  if (!wide(to, rule)) return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
  return MoveFileExW(widened(from).c_str(), widened(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
} catch (const std::bad_alloc&) {
  return false;
}

#else

std::FILE* open_stream(const char* path, const char* mode, PathRule) noexcept { return std::fopen(path, mode); }

bool remove_file(const char* path, PathRule) noexcept { return std::remove(path) == 0; }

#endif

}  // namespace zorvek::io
