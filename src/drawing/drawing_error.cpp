// SPDX-License-Identifier: MIT
// The engine's refusals, spelled for each client from one sentence.
#include "drawing/drawing_error.hpp"

#include <cstdio>
#include <iterator>

namespace zorvek::drawing {

// Finds the largest unit that leaves at least 1 before the point, then counts tenths in integers.
// For 1025 bytes, whole is 1 and rest is 1, so tenths is 10 + (10 + 1023) / 1024 = 11, "1.1 KiB".
// The rounding can carry to 1024 without moving up a unit: 1048575 bytes reads "1024 KiB".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  unsigned unit = 0;
  std::uint64_t scale = 1024;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  // Tenths, rounded up.
  const std::uint64_t whole = bytes / scale, rest = bytes % scale;
  // Even at EiB, rest * 10 + scale - 1 stays under 11 x 2^60, which 64 bits hold.
  std::uint64_t tenths = whole * 10 + (rest * 10 + scale - 1) / scale;
  char text[48];
  if (tenths % 10 != 0)
    std::snprintf(text, sizeof text, "%llu.%u %s", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned>(tenths % 10), kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(tenths / 10), kUnits[unit]);
  return text;
}

// Copies the text between braces as it stands and hands each braced name, split at its first '=',
// to the client's spelling.
std::string DrawingError::spell(std::string_view words, const Spelling& spelling) {
  std::string text;
  for (std::size_t at = 0; at < words.size();) {
    const auto open = words.find('{', at);
    const auto close = open == std::string_view::npos ? open : words.find('}', open);
    // A '{' that is never closed is ordinary text, copied with the rest of the sentence.
    if (close == std::string_view::npos) {
      text += words.substr(at);
      break;
    }
    text += words.substr(at, open - at);
    const std::string_view named = words.substr(open + 1, close - open - 1);
    const auto equals = named.find('=');
    text += equals == std::string_view::npos ? spelling.option(named)
                                             : spelling.option(named.substr(0, equals), named.substr(equals + 1));
    at = close + 1;
  }
  return text;
}

std::string DrawingError::option() const {
  const auto open = words_.find('{');
  // Stopping at '=' as well as '}' makes "{dither=none}" give "dither".
  const auto close = open == std::string::npos ? open : words_.find_first_of("=}", open);
  return close == std::string::npos ? std::string() : words_.substr(open + 1, close - open - 1);
}

// Holding exactly limit bytes is allowed.
void check_held(std::uint64_t bytes, std::uint64_t limit, std::string_view what) {
  if (limit != 0 && bytes > limit)
    throw DrawingError(DrawingError::Kind::memory,
                       "reading it would hold " + size_text(bytes) + " (" + std::string(what) +
                           "), more than {max-memory} allows (" + size_text(limit) + ")",
                       bytes, limit);
}

}  // namespace zorvek::drawing
