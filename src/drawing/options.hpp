// SPDX-License-Identifier: MIT
// The drawing options: the one table of them (name, kind, the spelling of a
// value, default, words), the words a client gives (the tool's flags, the
// options text of the C interface, Python's keywords), and the rules that
// turn those words into the settings of the pipeline. Every client reaches
// the options through this table, so that a new option is one row here and
// its code in resolve().
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "drawing/dither.hpp"
#include "drawing/shape.hpp"
#include "drawing/tone.hpp"

namespace zorvek::drawing {

// --threshold: not given, a level (Ink::threshold), Otsu's from the
// histogram, or Sauvola's from each pixel's window.
enum class ThresholdChoice { none, level, automatic, local };

// The form a writing call gives its body: automatic is the file that reads
// back under the readers' automatic form and keeps every pixel.
enum class Form { plain, packed, automatic };

enum class OptionKind { switch_, integer, decimal, choice, text };

struct OptionRow {
  std::string_view name;         // as the tool's --NAME, the options text's NAME
  OptionKind kind;
  std::string_view spelling;     // of a value: "0..100", "white|black", "BLACK:WHITE"; empty for a switch
  std::string_view fallback;     // the default, as a value is spelled; empty for none
  std::string_view placeholder;  // the value in a help line: "N", "METHOD"
  std::string_view words;        // one line for people; other options as {name}, spelled by each client
};

// The table, in the order the tool's help lists the options.
std::span<const OptionRow> option_rows() noexcept;
const OptionRow* option_row(std::string_view name) noexcept;
// The kind's name in the table's text: "switch", "integer", ...
std::string_view kind_name(OptionKind kind) noexcept;
// The table as text: a line an option, five fields separated by tabs
// (name, kind, spelling, default, words). Static, made once.
const std::string& options_table_text();

// The settings of the pipeline, as resolve() makes them.
struct DrawingOptions {
  SizeRequest size;
  Background background = Background::white;
  Tone tone;
  Ink ink;
  // Beside a method, a level or Otsu's threshold is the level it centres on.
  ThresholdChoice threshold = ThresholdChoice::none;
  unsigned window = 0;  // a local threshold's; 0 for the default
  // What the pipeline (and a picture's reading) may hold beside a few rows.
  std::uint64_t max_memory = std::uint64_t{256} << 20;
  Form form = Form::automatic;
};

// The words given, a value for each name (empty for a switch); a later word
// for a name replaces an earlier one.
class OptionWords {
 public:
  // Adds an options text: words separated by white space, '#' to the end
  // of its line a comment, each NAME or NAME=VALUE. Throws DrawingError
  // (Kind::option) for a name not in the table, a switch with a value or
  // another option without one.
  void add_text(std::string_view text);
  // One option, by a name of the table (the caller has checked it).
  void set(std::string_view name, std::string value);
  bool given(std::string_view name) const { return words_.count(std::string(name)) != 0; }
  const std::string& value(std::string_view name) const;
  // The words as an options text, in the table's order.
  std::string text() const;

 private:
  std::map<std::string, std::string, std::less<>> words_;
};

// A whole number as every option's value is read, the tool's own options
// too, so that a word where a number belongs is called that in one way:
// digits only, strictly (no space, no sign unless sign, then "+40" and
// "-40" both read), from low to high; what is wrong with it, in words.
// 64 bits whatever the platform: a long of 32 (Windows) would wrap a size.
struct Number {
  std::int64_t value = 0;
  std::string wrong;  // empty when it is one
};
Number read_number(const std::string& text, std::int64_t low, std::int64_t high, bool sign = false);

// The settings from the words, by the table's rules and defaults; form's
// default is the caller's. Throws DrawingError (Kind::option) naming the
// option and what is wrong: a value outside its spelling, or options that
// do not go together.
DrawingOptions resolve(const OptionWords& words, Form default_form = Form::automatic);

}  // namespace zorvek::drawing
