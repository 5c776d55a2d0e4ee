// SPDX-License-Identifier: MIT
// How the drawing engine refuses: an option, a size a bitmap cannot hold,
// or more memory than its bound. The engine words each refusal once; a
// client spells the options its own way (the tool's "--width", the options
// text's "width"), so that both say the same sentence.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvek::drawing {

// How a client spells an option's name in the engine's sentences.
struct Spelling {
  std::string_view prefix;     // before a name: "--" for the tool, "" for the options text
  std::string_view separator;  // between a name and its value: " " or "="
  std::string option(std::string_view name) const { return std::string(prefix) + std::string(name); }
  std::string option(std::string_view name, std::string_view value) const {
    return option(name) + std::string(separator) + std::string(value);
  }
};

inline constexpr Spelling kTextSpelling{"", "="};
inline constexpr Spelling kFlagSpelling{"--", " "};

// A size for people: "512 bytes", "1.5 KiB", "256 MiB", "4.1 GiB"
// (rounded up, so that a size just past a limit never reads as the limit).
std::string size_text(std::uint64_t bytes);

class DrawingError : public std::runtime_error {
 public:
  enum class Kind {
    option,  // an option's value, or options that do not go together
    size,    // the bitmap would be outside 1..65535 on a side
    memory,  // what a step holds is past max-memory
  };
  // words: the sentence with each option's name as {name} and, for a
  // memory refusal, the bound as {bound}; spelled by words().
  DrawingError(Kind kind, std::string words, std::uint64_t held = 0, std::uint64_t bound = 0)
      : std::runtime_error(spell(words, kTextSpelling)), kind_(kind), words_(std::move(words)), held_(held),
        bound_(bound) {}

  Kind kind() const noexcept { return kind_; }
  std::uint64_t held() const noexcept { return held_; }
  std::uint64_t bound() const noexcept { return bound_; }
  // The sentence with the options named as a client names them.
  std::string words(const Spelling& spelling) const { return spell(words_, spelling); }
  // The option the refusal is about, the first it names; empty for none.
  std::string option() const;

  // "{dither}" becomes "--dither" or "dither"; "{dither=none}" becomes
  // "--dither none" or "dither=none".
  static std::string spell(std::string_view words, const Spelling& spelling);

 private:
  Kind kind_;
  std::string words_;
  std::uint64_t held_, bound_;
};

// Throws the one refusal of a step that would hold more than limit bytes
// (0: no limit): what is held, how much, and the option that admits it.
void check_held(std::uint64_t bytes, std::uint64_t limit, std::string_view what);

}  // namespace zorvek::drawing
