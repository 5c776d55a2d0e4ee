// SPDX-License-Identifier: MIT
// Bytes of the user's (header lines, file names) shown on a terminal or in
// JSON: valid UTF-8 as text, everything else escaped.
#include "failure.hpp"

#include <cstdio>
#include <filesystem>
#include <new>

namespace zorvek::cli {

namespace {

// The length of the valid UTF-8 sequence at the front of bytes and its code
// point, or 0: overlong forms, surrogates and code points past U+10FFFF are
// not text.
std::size_t utf8_sequence(std::span<const std::uint8_t> bytes, std::uint32_t* code_point) {
  const std::uint8_t b = bytes[0];
  const std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || bytes.size() < n) return 0;
  std::uint32_t code = b & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
  for (std::size_t i = 1; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[i] & 0x3Fu);
  }
  const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  *code_point = code;
  return n;
}

}  // namespace

std::string shown_text(std::span<const std::uint8_t> bytes, bool json) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t c = bytes[i];
    const bool quoting = c == '"' || c == '\\';
    if (c >= 0x20 && c < 0x7F && (!quoting || json)) {
      if (quoting) shown += '\\';
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    // The C1 controls are text that moves a terminal: escaped like C0.
    std::uint32_t code = 0;
    if (const std::size_t n = c >= 0x80 ? utf8_sequence(bytes.subspan(i), &code) : 0; n > 0 && code >= 0xA0) {
      shown.append(reinterpret_cast<const char*>(bytes.data() + i), n);
      i += n;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, json ? "\\\\x%02X" : "\\x%02X", c);
    shown += escaped;
    ++i;
  }
  return shown;
}

std::optional<std::string> exact_json_string(std::span<const std::uint8_t> bytes) {
  std::string quoted(1, '"');
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t c = bytes[i];
    std::uint32_t code = c;
    std::size_t n = 1;
    if (c >= 0x80 && (n = utf8_sequence(bytes.subspan(i), &code)) == 0) return std::nullopt;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
      quoted += escaped;
    } else {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted.append(reinterpret_cast<const char*>(bytes.data() + i), n);
    }
    i += n;
  }
  return quoted + '"';
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  std::string hex;
  for (const std::uint8_t b : bytes) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 0xF];
  }
  return hex;
}

std::string what_failed(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
  if (const auto* error = dynamic_cast<const std::filesystem::filesystem_error*>(&failure); error != nullptr)
    return (error->path1().empty() ? std::string() : shown_name(error->path1().string()) + ": ") + error->code().message();
  return failure.what();
}

}  // namespace zorvek::cli
