// SPDX-License-Identifier: MIT
// Values are read here, strictly (digits only, no space, a sign only where
// the option says so), so that a word where a number belongs is called
// that, in the same sentence for the tool's flags and the options text.
#include "drawing/options.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "drawing/drawing_error.hpp"
#include "drawing/float_rounding.hpp"

namespace zorvek::drawing {

// Reports failure in the result's wrong, with value 0, and does not throw: callers test wrong
// first and put the option's name before it. An empty wrong means that the value is good and lies
// within low to high, both included.
Number read_number(const std::string& text, std::int64_t low, std::int64_t high, bool sign) {
  const Number not_a_number{0, "'" + text + "' is not a number"};
  std::size_t start = 0;
  if (sign && !text.empty() && (text[0] == '+' || text[0] == '-')) start = 1;
  // Catches the empty text and a sign with nothing after it.
  if (start == text.size()) return not_a_number;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return not_a_number;
  // Past the range however many digits follow: compared as text, not read.
  const std::string digits = text.substr(start);
  const std::string out_of_range = " is out of range: " + std::to_string(low) + " to " + std::to_string(high);
  const auto first = digits.find_first_not_of('0');
  // Leading zeros do not count, so "0000000000000005" is still 5. With at most 12 digits that
  // matter, strtoll below cannot overflow. A caller's bounds must themselves fit in 12 digits, or
  // good values would be refused here.
  if (first != std::string::npos && digits.size() - first > 12) return {0, text + out_of_range};
  const std::int64_t magnitude = std::strtoll(digits.c_str(), nullptr, 10);
  const std::int64_t n = start == 1 && text[0] == '-' ? -magnitude : magnitude;
  // The text is quoted as typed, sign and leading zeros included, and not as the number it was
  // read as.
  if (n < low || n > high) return {0, text + out_of_range};
  return {n, ""};
}

namespace {

using K = OptionKind;

// The words of each option: help lines, the options table's text and the
// page's controls all read them. Other options are named as {name} (or
// {name=value}), which each client spells its own way (DrawingError::spell).
constexpr OptionRow kRows[] = {
    {"width", K::integer, "1..65535", "", "N", "Scale to N pixels wide, the height in proportion"},
    {"height", K::integer, "1..65535", "", "N",
     "Scale to N pixels high, the width in proportion; with {width}, fit inside both, proportions kept"},
    {"pad", K::switch_, "", "", "", "With {width} and {height}: exactly that size, the picture centred on the background"},
    {"background", K::choice, "white|black", "white", "COLOUR", "What transparent parts (and {pad}) show"},
    {"rotate", K::choice, "90|180|270", "", "DEGREES",
     "Turn the picture clockwise, after the camera's orientation and before scaling and {pad}; any turn but "
     "{flip=horizontal} holds the scaled picture, one byte a pixel"},
    {"flip", K::choice, "horizontal|vertical", "", "WAY", "Mirror the picture (after {rotate})"},
    {"dot-aspect", K::text, "X:Y", "1:1", "X:Y",
     "The device's dots are X wide for Y high (1-100 each): the picture is scaled across by Y/X relative to down; "
     "{width} and {height} count dots"},
    {"normalize", K::switch_, "", "", "",
     "The first of the tone controls, which act after the scaling in the order listed: stretch the levels so that "
     "the darkest and lightest 0.5% of pixels become 0 and 255 (the picture is read twice)"},
    {"levels", K::text, "BLACK:WHITE", "0:255", "BLACK:WHITE",
     "Levels at or below BLACK become 0, at or above WHITE 255, evenly between (0-255)"},
    {"brightness", K::integer, "-255..255", "0", "[+-]N", "Add N to every level"},
    {"contrast", K::integer, "-100..100", "0", "[+-]PERCENT",
     "Steepen (+) or flatten (-) the levels about mid-grey: the slope becomes 1 + PERCENT/100"},
    {"gamma", K::decimal, "0.1..10", "1", "G", "Raise the levels to the power 1/G: above 1 lightens the mid-tones"},
    {"linear", K::switch_, "", "", "",
     "Dither linear light: the sRGB transfer undone first (grey 128 comes out 21.6% white, not 50%)"},
    {"dot-gain", K::integer, "0..50", "0", "PERCENT",
     "Pre-compensate dots that print larger: a 50% dot that prints at 50+PERCENT%"},
    {"threshold", K::text, "N|auto|local[=WINDOW]", "", "N|auto|local[=WINDOW]",
     "N: with {dither=none} (which {threshold} alone implies), grey levels (0-255, transparent parts over the "
     "background) below N are black, default 128; beside a method, the level it centres on (1-254). auto: Otsu's "
     "level, from the histogram after the scaling and the tone (the picture is read twice). local[=WINDOW]: "
     "Sauvola's, from the WINDOW x WINDOW pixels around each pixel (3-255; default a sixteenth of the smaller "
     "side, 15-255), for unevenly lit scans; it takes no {dither}"},
    {"dither", K::choice,
     "floyd-steinberg|atkinson|jarvis|stucki|burkes|sierra|sierra-2|sierra-lite|ordered|bayer2|bayer4|bayer16|"
     "halftone|blue-noise|none",
     "floyd-steinberg", "METHOD", "How grey becomes black and white"},
    {"serpentine", K::switch_, "", "", "", "Error diffusion: every other row right to left, the kernel mirrored"},
    {"strength", K::integer, "0..100", "100", "N", "Error diffusion: hand on N percent of each error"},
    {"cell", K::integer, "4..64", "6", "N", "halftone: the tile's side, N x N pixels holding two dots (even)"},
    {"invert", K::switch_, "", "", "", "Swap black and white"},
    {"max-memory", K::text, "SIZE", "256M", "SIZE",
     "Most memory a drawing (and a picture's reading) may hold beyond a few rows, in bytes or with K, M or G "
     "(powers of 1024); more is refused, saying how much is needed"},
    {"form", K::choice, "plain|packed|auto", "auto", "FORM",
     "The body written: plain, packed, or auto (the file that reads back under the automatic form and keeps "
     "every pixel)"},
};


// A size in bytes: digits, then K, M or G (powers of 1024) or nothing; at
// least 1, nothing else around it.
Number read_size(const std::string& text) {
  // Counts the leading digits; what follows must be exactly one of the suffixes or nothing. A sign
  // or a space in front leaves the count at 0, which is refused below. An unknown suffix sets the
  // count back to 0 to reach the same refusal.
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::string suffix = text.substr(digits);
  unsigned shift = 0;
  if (suffix == "K" || suffix == "k")
    shift = 10;
  else if (suffix == "M" || suffix == "m")
    shift = 20;
  else if (suffix == "G" || suffix == "g")
    shift = 30;
  else if (!suffix.empty())
    digits = 0;
  const std::string wrong = "'" + text + "' is not a size: give a number of bytes, or one with K, M or G";
  // 18 digits stay below 10^18, so strtoull cannot overflow. Leading zeros count towards the 18
  // here, unlike in read_number.
  if (digits == 0 || digits > 18) return {0, digits > 18 ? text + " is too large" : wrong};
  const unsigned long long n = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
  // Tested before the suffix is applied, so "0K" and "0G" are refused too.
  if (n == 0) return {0, "0 is too small: give at least 1 byte"};
  // At most 2^56 bytes (64 PiB): far beyond any memory, and within 64 bits.
  if (n > (1ULL << 56 >> shift)) return {0, text + " is too large"};
  // The check above compared n with 2^56 already shifted down, so this shift cannot lose bits and
  // the result fits a signed 64-bit value. "256M" is 256 << 20 = 268435456.
  return {static_cast<std::int64_t>(n << shift), ""};
}

// Both numbers count only while wrong is empty; on failure they are 0 and wrong holds the
// sentence.
struct NumberPair {
  std::int64_t first = 0, second = 0;
  std::string wrong;
};

// "A:B" as two numbers from low to high.
NumberPair read_pair(const std::string& text, std::int64_t low, std::int64_t high, const char* form) {
  // Splits at the first colon. In "1:2:3" the second part is "2:3", which read_number refuses as
  // not a number.
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {0, 0, "'" + text + "' is not " + form};
  // Each side is held to the same range. When both are bad, the first one's fault is reported. How
  // the two compare with each other is left to the caller.
  const Number a = read_number(text.substr(0, colon), low, high), b = read_number(text.substr(colon + 1), low, high);
  if (!a.wrong.empty()) return {0, 0, a.wrong};
  if (!b.wrong.empty()) return {0, 0, b.wrong};
  return {a.value, b.value, ""};
}

// The same contract as NumberPair: an empty wrong means that value may be used.
struct Decimal {
  double value = 0;
  std::string wrong;
};

// Digits, a point and digits, from low to high; read exactly as strtod
// reads it in the C locale's spelling, which every client shares.
Decimal read_decimal(const std::string& text, double low, double high) {
  // Without a point, substr(0, npos) takes the whole text and the part after it is empty. A second
  // point ends up in that part and fails the digits test.
  const auto point = text.find('.');
  const std::string whole = text.substr(0, point), part = point == std::string::npos ? "" : text.substr(point + 1);
  // True for an empty string, so ".5" and "5." are both accepted; a lone "." has to be caught by
  // the sizes adding up to 0.
  const auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.size() + part.size() == 0 || !digits(whole) || !digits(part) || whole.size() > 9 || part.size() > 9)
    return {0, "'" + text + "' is not a number"};
  // By hand, not strtod: a host's locale (a decimal comma) must not change
  // a value. Digits as one integer over a power of ten, both exact up to
  // 15 digits, so that the one division rounds as strtod does.
  std::uint64_t digits_value = 0, scale = 1;
  // At most 9 digits from each side keep digits_value below 10^18 and scale at or below 10^9,
  // within 64 bits. "2.25" gives digits_value 225 and scale 100, and so 2.25.
  for (char c : whole) digits_value = digits_value * 10 + static_cast<unsigned>(c - '0');
  for (char c : part) {
    digits_value = digits_value * 10 + static_cast<unsigned>(c - '0');
    scale *= 10;
  }
  const double v = static_cast<double>(digits_value) / static_cast<double>(scale);
  // Both ends of the range are allowed.
  if (v < low || v > high) {
    char range[64];
    std::snprintf(range, sizeof range, " is out of range: %g to %g", low, high);
    return {0, text + range};
  }
  return {v, ""};
}

// "{name}": an option's name, for DrawingError's spelling. Appended, not
// added with operator+, which GCC 12 warns of wrongly (-Wrestrict).
std::string braced(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 2);
  text += '{';
  text.append(name);
  text += '}';
  return text;
}

// Ends the reading of the options with an exception, so the code after a call may rely on the
// condition it tested. Option names inside words stay in braces until DrawingError spells them.
[[noreturn]] void refuse(const std::string& words) { throw DrawingError(DrawingError::Kind::option, words); }

// A choice's names, from its spelling "a|b|c".
std::vector<std::string_view> choice_names(std::string_view spelling) {
  // The views point into the characters of spelling, which must outlive the result; the rows'
  // spellings are literals, so theirs do.
  std::vector<std::string_view> names;
  for (std::size_t at = 0;;) {
    const auto bar = spelling.find('|', at);
    // The last name has no bar after it: the length is then npos, which takes the rest, and the
    // loop ends. There is therefore at least one name, an empty one if spelling is empty.
    names.push_back(spelling.substr(at, bar == std::string_view::npos ? bar : bar - at));
    if (bar == std::string_view::npos) return names;
    at = bar + 1;
  }
}

// "a, b or c" from "a|b|c".
std::string spelled(std::string_view spelling) {
  const auto names = choice_names(spelling);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name gets " or " before it, the ones between a comma: "90|180|270" becomes "90, 180
    // or 270", and "white|black" becomes "white or black".
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// Compares whole names, case included: "sierra" does not match by being the start of "sierra-2",
// and "Atkinson" is no choice.
bool is_choice(std::string_view spelling, std::string_view value) {
  const auto names = choice_names(spelling);
  return std::find(names.begin(), names.end(), value) != names.end();
}

// A number's range, from its row's spelling "LOW..HIGH": the one place it
// is written, which the help and the table's text show.
std::pair<std::string, std::string> range_of(const OptionRow& row) {
  // For rows of kind integer or decimal, whose spelling holds "..". The search wants two points
  // together, so "0.1..10" splits into "0.1" and "10" and not at the point within 0.1.
  const auto dots = row.spelling.find("..");
  return {std::string(row.spelling.substr(0, dots)), std::string(row.spelling.substr(dots + 2))};
}

// The value of an integer option given, or its default, within its row's
// range; a sign is taken where the range reaches below 0.
std::int64_t number(const OptionWords& words, std::string_view name) {
  // The name must be one of the table's, since the row is used without a null test.
  const OptionRow& row = *option_row(name);
  const auto [low, high] = range_of(row);
  // The default takes the same path as a value given. The rows of width and height have an empty
  // default, which would be refused as not a number, so resolve asks for those two only when they
  // are given.
  const std::string text = words.given(name) ? words.value(name) : std::string(row.fallback);
  // The low bound's own minus sign decides whether a sign is read: brightness takes "+20", while
  // width refuses it as not a number.
  const Number n = read_number(text, std::strtoll(low.c_str(), nullptr, 10), std::strtoll(high.c_str(), nullptr, 10),
                               low[0] == '-');
  if (!n.wrong.empty()) refuse(braced(name) + ": " + n.wrong);
  return n.value;
}

// The value of a decimal option given, within its row's range.
double decimal(const OptionWords& words, std::string_view name) {
  // No default is used here, unlike in number: an option not given reads as empty text and is
  // refused. Call it only for one that is given.
  const auto [low, high] = range_of(*option_row(name));
  // The bounds go through the same reader as the value, so a typed "0.1" becomes the very double
  // that the low bound is and passes the comparison.
  const Decimal d = read_decimal(words.value(name), read_decimal(low, 0, 1e9).value, read_decimal(high, 0, 1e9).value);
  if (!d.wrong.empty()) refuse(braced(name) + ": " + d.wrong);
  return d.value;
}

std::string choice(const OptionWords& words, std::string_view name) {
  // As in number, an empty default is refused, so rotate and flip, which have one, are asked for
  // only when given.
  const OptionRow& row = *option_row(name);
  const std::string text = words.given(name) ? words.value(name) : std::string(row.fallback);
  if (!is_choice(row.spelling, text))
    refuse(braced(name) + ": '" + text + "' is not one of " + spelled(row.spelling));
  return text;
}

// threshold N, auto or local[=WINDOW]; alone it implies dither none.
void read_threshold(const OptionWords& words, DrawingOptions& options) {
  // Needs options.ink.dither already set from the words, because the range and the refusals depend
  // on the method.
  const std::string& text = words.value("threshold");
  // An explicit dither=none does not count as a method: it may stand beside a local threshold, and
  // it leaves a level its full range.
  const bool method = words.given("dither") && options.ink.dither != Dither::none;
  if (text == "auto") {
    options.threshold = ThresholdChoice::automatic;
  } else if (text == "local" || text.rfind("local=", 0) == 0) {
    if (method) refuse("{threshold=local} draws black and white itself: give it no {dither}");
    options.threshold = ThresholdChoice::local;
    if (text != "local") {
      // Drops the six characters of "local=". If nothing follows them, read_number refuses the
      // empty text. With plain "local" the window keeps the value DrawingOptions started with.
      const Number w = read_number(text.substr(6), 3, 255);
      if (!w.wrong.empty()) refuse("{threshold=local=WINDOW}: " + w.wrong);
      options.window = static_cast<unsigned>(w.value);
    }
  } else {
    // Without a method the ends 0 and 256 are allowed, which make everything white or everything
    // black. Beside a method the level must lie strictly between black and white, 1 to 254.
    const Number n = read_number(text, method ? 1 : 0, method ? 254 : 256);
    if (!n.wrong.empty()) {
      // Tells the two faults apart by read_number's own sentence, so a change to its wording must
      // be made here too. A word gets the sentence that also names auto and local; a number out of
      // range keeps its own, followed by the method if one narrowed the range: "300 is out of
      // range: 1 to 254 beside dither=atkinson".
      const bool word = n.wrong.find("not a number") != std::string::npos;
      refuse("{threshold}: " + (word ? "'" + text + "' is not a number, auto or local[=WINDOW]" : n.wrong) +
             (method && !word ? " beside {dither=" + words.value("dither") + "}" : ""));
    }
    options.threshold = ThresholdChoice::level;
    options.ink.threshold = static_cast<unsigned>(n.value);
  }
  // Holds for auto and local as well as for a level. It replaces the default method that resolve
  // had filled in, and resolve's later checks then see none.
  if (!words.given("dither")) options.ink.dither = Dither::none;
}

}  // namespace

std::span<const OptionRow> option_rows() noexcept { return kRows; }

// Matches the full name exactly. The pointer is into the constant table, so it stays good for the
// whole run; an unknown name gives nullptr, which add_text turns into a refusal.
const OptionRow* option_row(std::string_view name) noexcept {
  for (const OptionRow& row : kRows)
    if (row.name == name) return &row;
  return nullptr;
}

std::string_view kind_name(OptionKind kind) noexcept {
  switch (kind) {
    case K::switch_: return "switch";
    case K::integer: return "integer";
    case K::decimal: return "decimal";
    case K::choice: return "choice";
    case K::text: return "text";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "text";
}

// Built at the first call and kept, so the reference stays good. Each option is one line of five
// fields with tabs between: name, kind, spelling, default and words. An empty field still has its
// tab, which keeps the columns in place.
const std::string& options_table_text() {
  static const std::string text = [] {
    std::string t;
    for (const OptionRow& row : kRows) {
      t += row.name;
      t += '\t';
      t += kind_name(row.kind);
      t += '\t';
      t += row.spelling;
      t += '\t';
      t += row.fallback;
      t += '\t';
      // Names in braces come out as the options text writes them, "{dither=none}" as
      // "dither=none".
      t += DrawingError::spell(row.words, kTextSpelling);
      t += '\n';
    }
    return t;
  }();
  return text;
}

namespace {

// White space as the options text has it, whatever the host's locale.
bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Checks names, and whether a value is there, but not the values, which resolve reads. Words are
// stored as they are met: a later one replaces an earlier one of the same name, and those before a
// refused word stay set.
void OptionWords::add_text(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (is_space(c)) {
      ++at;
      continue;
    }
    // A '#' starts a comment only where a word would start; inside a word it belongs to that word.
    if (c == '#') {
      const auto end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !is_space(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    at = end;
    // The first '=' ends the name and later ones belong to the value: "threshold=local=31" sets
    // threshold to "local=31".
    const auto equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const OptionRow* row = option_row(name);
    // Quoted whole, so that a stray byte reads as what it is.
    if (row == nullptr) refuse(std::string(1, '\'').append(name).append("' is not a drawing option"));
    if (row->kind == K::switch_ && equals != std::string_view::npos)
      refuse(braced(name) + " is a switch: it takes no value");
    // "width=" gets past this with an empty value, which resolve then refuses as not a number.
    if (row->kind != K::switch_ && equals == std::string_view::npos)
      refuse(braced(name) + " needs a value: " + std::string(row->placeholder));
    set(name, equals == std::string_view::npos ? std::string() : std::string(word.substr(equals + 1)));
  }
}

// Replaces a value set before. The name is not looked up here, so the caller must pass one from
// the table; add_text has done so before it calls.
void OptionWords::set(std::string_view name, std::string value) { words_[std::string(name)] = std::move(value); }

const std::string& OptionWords::value(std::string_view name) const {
  // Something for the reference to point to when the option was not set. An absent option and one
  // with an empty value look the same here, so callers ask given first.
  static const std::string kNone;
  const auto found = words_.find(name);
  return found == words_.end() ? kNone : found->second;
}

// Goes by the table's order, not the order of setting, so the same options give the same text
// however they were typed. A switch is written as its name alone, the form add_text takes.
std::string OptionWords::text() const {
  std::string t;
  for (const OptionRow& row : kRows) {
    if (!given(row.name)) continue;
    if (!t.empty()) t += ' ';
    t += row.name;
    if (row.kind != K::switch_) t += "=" + value(row.name);
  }
  return t;
}

// Throws DrawingError at the first refusal, so a result that is returned has passed every check
// here. The order matters from the dither on: the threshold needs the method, and the checks of
// serpentine, strength and cell need the method that the threshold leaves.
DrawingOptions resolve(const OptionWords& words, Form default_form) {
  DrawingOptions options;
  const auto given = [&](std::string_view name) { return words.given(name); };
  if (given("width")) options.size.width = static_cast<std::uint32_t>(number(words, "width"));
  if (given("height")) options.size.height = static_cast<std::uint32_t>(number(words, "height"));
  options.size.pad = given("pad");
  if (options.size.pad && !(given("width") && given("height"))) refuse("{pad} needs both {width} and {height}");
  options.background = choice(words, "background") == "black" ? Background::black : Background::white;
  // The row allows just 90, 180 and 270, so stoul cannot fail and the quarter turns are 1, 2 or 3.
  if (given("rotate")) options.size.quarter_turns = static_cast<unsigned>(std::stoul(choice(words, "rotate")) / 90);
  if (given("flip")) options.size.flip = choice(words, "flip") == "horizontal" ? Flip::horizontal : Flip::vertical;
  if (given("dot-aspect")) {
    const NumberPair d = read_pair(words.value("dot-aspect"), 1, 100, "X:Y");
    if (!d.wrong.empty()) refuse("{dot-aspect}: " + d.wrong);
    options.size.dot_width = static_cast<std::uint32_t>(d.first);
    options.size.dot_height = static_cast<std::uint32_t>(d.second);
  }
  options.tone.normalize = given("normalize");
  if (given("levels")) {
    const NumberPair l = read_pair(words.value("levels"), 0, 255, "BLACK:WHITE");
    if (!l.wrong.empty()) refuse("{levels}: " + l.wrong);
    // Equal values are refused as well: the levels between the two are spread evenly, which needs
    // some distance between them.
    if (l.first >= l.second) refuse("{levels}: BLACK must be below WHITE");
    options.tone.levels = {static_cast<unsigned>(l.first), static_cast<unsigned>(l.second)};
  }
  // Brightness, contrast, dot-gain, strength and cell are read whether given or not, because their
  // rows have a default that passes its own range.
  options.tone.brightness = static_cast<int>(number(words, "brightness"));
  options.tone.contrast = static_cast<int>(number(words, "contrast"));
  if (given("gamma")) options.tone.gamma = decimal(words, "gamma");
  options.tone.linear = given("linear");
  options.tone.dot_gain = static_cast<unsigned>(number(words, "dot-gain"));

  const std::string method_name = choice(words, "dither");
  // Used without a null test: choice lets through only the names in the dither row's spelling, so
  // each name there must also have its row in kDitherMethods.
  options.ink.dither = dither_method_named(method_name.c_str())->dither;
  if (given("threshold")) read_threshold(words, options);
  options.ink.invert = given("invert");
  options.ink.serpentine = given("serpentine");
  options.ink.strength = static_cast<unsigned>(number(words, "strength"));
  options.ink.halftone_cell = static_cast<unsigned>(number(words, "cell"));
  // After the threshold, which may have made the method none.
  const DitherMethod& method = dither_method(options.ink.dither);
  // Asks whether the option was given, not what it holds, so strength=100 is refused beside an
  // ordered method though it equals the default. With threshold=128 and no dither the method has
  // become none, and serpentine is refused too.
  if ((given("serpentine") || given("strength")) && method.kind != MethodKind::error_diffusion)
    refuse(std::string(given("serpentine") ? "{serpentine}" : "{strength}") +
           " applies only to error diffusion, not " + method.name);
  if (given("cell") && options.ink.dither != Dither::halftone) refuse("{cell} applies only with {dither=halftone}");
  // The range 4..64 cannot say that the side must be even, so that is tested apart; the default 6
  // passes.
  if (options.ink.halftone_cell % 2 != 0)
    refuse("{cell}: " + std::to_string(options.ink.halftone_cell) + " is not even");

  if (given("max-memory")) {
    const Number n = read_size(words.value("max-memory"));
    if (!n.wrong.empty()) refuse("{max-memory}: " + n.wrong);
    options.max_memory = static_cast<std::uint64_t>(n.value);
  }
  if (given("form")) {
    const std::string form = choice(words, "form");
    options.form = form == "plain" ? Form::plain : form == "packed" ? Form::packed : Form::automatic;
  } else {
    // Without the option the caller's default holds, not the "auto" of the table's row; form=auto
    // has to be given to ask for automatic whatever the caller prefers.
    options.form = default_form;
  }
  return options;
}

}  // namespace zorvek::drawing
