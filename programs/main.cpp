// SPDX-License-Identifier: MIT
// zorvek-bitmap: work files, bitmap files and pictures of them, on the
// command line. Arguments and messages live here; the formats live in the
// core, the same code the library runs.
#include <ZorvekBitmap.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>
#include <iostream>
#include <new>
#include <string>

#include "commands.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "progress.hpp"

namespace {

using namespace zorvek::cli;

// Two steps are needed: # turns its operand into text without expanding it, so ZB_STRING first
// lets the version macro become its number and passes that on. With one macro the text would hold
// the macro's name.
#define ZB_STRING_(x) #x
#define ZB_STRING(x) ZB_STRING_(x)
constexpr const char* kVersion = "zorvek-bitmap " ZB_STRING(ZORVEK_BITMAP_VERSION_MAJOR) "." ZB_STRING(
    ZORVEK_BITMAP_VERSION_MINOR) "." ZB_STRING(ZORVEK_BITMAP_VERSION_PATCH);

// A raw string, so line breaks, quotes and backslashes reach the help as typed. It ends at the
// first closing parenthesis directly followed by a double quote, so the text itself must not
// contain that pair. It begins with a line break because the text starts on the next line.
constexpr const char* kConvention = R"(
Images: a bitmap's first_size is the width in pixels and second_size the
height. Pixels are bits, most significant bit first, 1 is black (as in PBM;
PNG grey is the opposite); rows follow one another without padding, so the
image is the first first_size x second_size bits of the body. The plain body
holds them all; the packed body covers (first_size x second_size) / 8 bytes,
so it drops the last pixels of an image whose pixel count is not a multiple
of 8.

The file does not record its form, so render and info establish it: the
packed reading fits when its records expand to exactly that many bytes and
end at the end of the file; the plain one when the body holds at least that
many bytes. When both fit and give different images, or neither fits, render
refuses and says why; --form plain or --form packed decides.

Memory stays small at any size: pictures and bitmaps are read and written a
row or a block at a time. The exceptions, each within encode's --max-memory
(default 256 MiB; a picture that needs more is refused, saying how much): an
interlaced PNG or GIF is held while its passes are read (a byte a pixel); a
progressive JPEG is held by libjpeg as coefficients (about 2 bytes a pixel
per colour plane); a WebP is held whole, the file and its pixels (3 to 7
bytes a pixel, 12 for an animation's canvas), and a HEIC or AVIF as
decoded; a TIFF a strip or a row of tiles at a time, or whole when read
from a pipe; a BMP from standard input, stored bottom-up or compressed, as
its pixel data; and a picture turned (by the camera other than a mirror,
--rotate or --flip vertical) is held after scaling, one byte a pixel of
the bitmap.

Outputs are written beside their place (a new file .zbm-*.tmp) and renamed
over it once all of a command's outputs are complete; standard output and
devices get a copy then. A link to a file has that file replaced, a
dangling link is itself replaced, a hard-linked file is replaced under this
name only, and an existing file keeps its mode. Signals ignored at start
stay ignored; a file size limit is a failed write.

Bitmap files are named .zbm here. "-" names standard input or output.
Exit status: 0 success, 1 failure, 2 wrong usage. See zorvek-bitmap(1).)";

// Every name other than plain and packed counts as automatic. The check on --form in render and
// info admits just one more word, auto, so a misspelt form is refused by the parser and does not
// arrive here.
FormChoice form_named(const std::string& name) {
  return name == "plain" ? FormChoice::plain : name == "packed" ? FormChoice::packed : FormChoice::automatic;
}

Dither dither_named(const std::string& name) {
  // The lookup gives null for a name it does not know, and Floyd-Steinberg then stands in. The
  // parser checks --dither against the names in kDitherMethods before this runs.
  const auto* method = zorvek::pictures::dither_method_named(name.c_str());
  return method != nullptr ? method->dither : Dither::floyd_steinberg;
}

// --dither's choices, and their lines for encode's help, from the one table
// of methods.
std::vector<std::string> dither_names() {
  std::vector<std::string> names;
  for (const auto& method : zorvek::pictures::kDitherMethods) names.emplace_back(method.name);
  return names;
}

std::string dither_lines() {
  std::string text = "Dithering methods (--dither):\n";
  for (const auto& method : zorvek::pictures::kDitherMethods) {
    std::string name = method.name;
    // Pads names to a column of 17: a name of 4 characters gets 13 spaces, so its description
    // starts where the others do. A name of 17 characters or more still gets one space, and the
    // subtraction, which is unsigned, is not reached for it.
    text += "  " + name + std::string(name.size() < 17 ? 17 - name.size() : 1, ' ') + method.description + "\n";
  }
  return text;
}

// Numbers are read by us, so that a word where a number belongs is called
// that: text as a whole number from low to high, or what is wrong with it.
// Digits only, strictly: no space, and no sign unless the option's value
// may be negative and says so (sign: "+40" and "-40" both read).
struct Number {
  // Meaningful only while wrong is empty; read_number and read_size leave 0 here when they refuse
  // a text, so callers test wrong first.
  long value = 0;
  std::string wrong;  // empty when it is one
};

enum class Sign { refused, allowed };

// Works in three steps: the form of the text, then its length, then its value against the limits,
// both of which are allowed values. It reports through Number::wrong and does not throw, so that
// each caller can put its option's name in front and choose between a parser error and a Failure.
Number read_number(const std::string& text, long low, long high, Sign sign = Sign::refused) {
  const Number not_a_number{0, "'" + text + "' is not a number"};
  std::size_t start = 0;
  // Steps over one sign at most: in "+-5" the second sign is met by the digit check and refused.
  if (sign == Sign::allowed && !text.empty() && (text[0] == '+' || text[0] == '-')) start = 1;
  // Catches the empty text as well as a lone sign, for which start and size are both 1. Without it
  // std::stol would be given no digits and throw.
  if (start == text.size()) return not_a_number;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return not_a_number;
  // Past the range however many digits follow: compared as text, not read.
  const std::string digits = text.substr(start);
  const std::string out_of_range = " is out of range: " + std::to_string(low) + " to " + std::to_string(high);
  // More than 12 digits after the leading zeros is beyond the limits of every option here, and
  // stopping now keeps std::stol from throwing on overflow. Leading zeros do not count, so a long
  // "000...07" still reads as 7; a text of zeros alone has no first other digit and passes on to
  // read as 0.
  if (digits.find_first_not_of('0') != std::string::npos && digits.size() - digits.find_first_not_of('0') > 12)
    return {0, text + out_of_range};
  const long magnitude = std::stol(digits);
  // The sign is applied before the limits are compared, since low may be negative: "-40" gives
  // magnitude 40 and n = -40, which lies within -100 to 100.
  const long n = start == 1 && text[0] == '-' ? -magnitude : magnitude;
  if (n < low || n > high) return {0, text + out_of_range};
  return {n, ""};
}

// A size in bytes as --max-memory takes it: digits, then K, M or G
// (powers of 1024) or nothing; at least 1, nothing else around it.
Number read_size(const std::string& text) {
  // Counts the leading digits. The count is set back to 0 further down when what follows them is
  // no known suffix, so that one test on digits covers both a missing number and a bad ending.
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Everything after the digits must be the suffix: "10M" leaves "M", while "10 M" leaves " M" and
  // "10MB" leaves "MB", and both of these are refused.
  const std::string suffix = text.substr(digits);
  unsigned shift = 0;
  if (suffix == "K" || suffix == "k") shift = 10;
  else if (suffix == "M" || suffix == "m") shift = 20;
  else if (suffix == "G" || suffix == "g") shift = 30;
  else if (!suffix.empty()) digits = 0;
  const std::string wrong = "'" + text + "' is not a size: give a number of bytes, or one with K, M or G";
  // 18 digits always fit an unsigned long long, so std::stoull below cannot overflow. Leading
  // zeros count here, unlike in read_number.
  if (digits == 0 || digits > 18) return {0, digits > 18 ? text + " is too large" : wrong};
  const unsigned long long n = std::stoull(text.substr(0, digits));
  if (n == 0) return {0, "0 is too small: give at least 1 byte"};
  // At most 2^56 bytes (64 PiB): far beyond any memory, and within a long.
  if (n > (1ULL << 56 >> shift)) return {0, text + " is too large"};
  // The limit was compared with n before shifting, so the shift loses no bits. "256M" has n = 256
  // and shift 20, giving 268435456; with G the largest n let through is 2^26.
  return {static_cast<long>(n << shift), ""};
}

// Registers an option whose text goes through read_number instead of the parser's own conversion.
// The callback keeps a reference to value, which must therefore stay in place until parsing is
// over, and it writes there only after the limits have been checked. T must be able to hold low to
// high, as the cast does not check it. An option that is not given leaves value untouched.
template <class T>
CLI::Option* add_number(CLI::App* app, const std::string& names, T& value, const std::string& help, long low, long high,
                        Sign sign = Sign::refused) {
  return app
      ->add_option_function<std::string>(
          names,
          [&value, names, low, high, sign](const std::string& text) {
            const Number n = read_number(text, low, high, sign);
            // Names the option by its last spelling: "-s,--scale" would give "--scale". With no
            // comma rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept. The
            // exception is one of the parser's own, so it ends up in usage_message like any other
            // parse error.
            if (!n.wrong.empty()) throw CLI::ValidationError(names.substr(names.rfind(',') + 1), n.wrong);
            value = static_cast<T>(n.value);
          },
          help)
      ->type_name("N");
}

// "A:B" as two numbers from low to high, or what is wrong with it.
struct NumberPair {
  // Both stay 0 unless wrong is empty.
  long first = 0, second = 0;
  std::string wrong;
};

// Splits at the first colon, so "1:2:3" fails on its second half, "2:3", which is not a number.
// Signs are refused in both halves, and an empty half is not a number either. When both halves are
// wrong the first is reported. The order of the two values is left to the caller; form is the
// pattern the message shows.
NumberPair read_pair(const std::string& text, long low, long high, const char* form) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {0, 0, "'" + text + "' is not " + form};
  const Number a = read_number(text.substr(0, colon), low, high), b = read_number(text.substr(colon + 1), low, high);
  if (!a.wrong.empty()) return {0, 0, a.wrong};
  if (!b.wrong.empty()) return {0, 0, b.wrong};
  return {a.value, b.value, ""};
}

// A decimal number (digits, a point and digits) from low to high.
struct Decimal {
  double value = 0;
  std::string wrong;
};

Decimal read_decimal(const std::string& text, double low, double high) {
  const auto point = text.find('.');
  // Without a point, substr(0, npos) takes the whole text and part is empty. ".5" and "5." both
  // pass with one side empty, while "." alone has no digits at all and is refused below.
  const std::string whole = text.substr(0, point), part = point == std::string::npos ? "" : text.substr(point + 1);
  // std::all_of is true for an empty string, which is why the digits are also counted below. The
  // parameter is unsigned char because std::isdigit is undefined for the negative values a plain
  // char can have.
  const auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  };
  // Signs, exponents, "inf" and "nan", which std::strtod would accept, all fail here because just
  // digits may stand on either side of the first point. Nine digits a side is the limit.
  if (whole.size() + part.size() == 0 || !digits(whole) || !digits(part) || whole.size() > 9 || part.size() > 9)
    return {0, "'" + text + "' is not a number"};
  const double v = std::strtod(text.c_str(), nullptr);
  // Both limits are allowed values. The message is built in a fixed buffer, where %g prints 0.1
  // and 10 in short form.
  if (v < low || v > high) {
    char range[64];
    std::snprintf(range, sizeof range, " is out of range: %g to %g", low, high);
    return {0, text + range};
  }
  return {v, ""};
}

// A command of the tool: its name and one-line summary, the options it
// registers on its own parser, and how it runs once they are parsed. The
// table of them below is the one list of commands.
class Command {
 public:
  virtual ~Command() = default;
  virtual const char* name() const = 0;
  virtual const char* summary() const = 0;
  // Runs before parsing. The options registered here write into members of this object when the
  // parser runs, so the object must not move or go away until run has returned.
  virtual void add_options(CLI::App& command) = 0;
  // The exit status; failures throw Failure.
  virtual int run(const Habits& habits) = 0;
};

// Hands the parsed options to run_convert. The two sizes are kept as text and read in run, so that
// a bad one is described by read_number in the same words as for the other commands.
class Convert final : public Command {
 public:
  const char* name() const override { return "convert"; }
  const char* summary() const override { return "Convert a work file into a bitmap file, as the library does"; }
  void add_options(CLI::App& command) override {
    command.add_option("WORKFILE", options_.work, "Work file: a header line, then pairs of hex digits")->required();
    command.add_option("-o,--output", options_.output, "Bitmap file to write (.zbm)")->required();
    // Exactly two words are expected, which is what lets run index sizes_ with 0 and 1. A value
    // such as 300x200 has been taken apart by split_sizes before the parser sees it.
    command.add_option("--size", sizes_, "first_size and second_size, 0 to 65535 each: FIRST SECOND or FIRSTxSECOND")
        ->type_name("FIRST SECOND")
        ->expected(2)
        ->required();
    command.add_flag("--packed", options_.packed, "Write the packed form (default: plain)");
  }
  int run(const Habits& habits) override {
    options_.habits = habits;
    for (std::size_t i = 0; i < 2; ++i) {
      const Number n = read_number(sizes_[i], 0, 65535);
      // Parsing is over by now, so the usage status has to be given explicitly; a Failure without
      // it would exit with 1.
      if (!n.wrong.empty()) throw Failure("--size: " + n.wrong, kExitUsage);
      (i == 0 ? options_.first_size : options_.second_size) = static_cast<std::uint16_t>(n.value);
    }
    run_convert(options_);
    return 0;
  }

 private:
  ConvertOptions options_;
  std::vector<std::string> sizes_;
};

// Gathers encode's options in two stages. add_options binds plain values straight into options_,
// and keeps as text, with a pointer to the option, whatever depends on other options or on having
// been given at all. run then translates those texts, refuses combinations that make no sense, and
// calls run_encode. Everything refused here ends with the usage status before a picture is opened
// by run_encode.
class Encode final : public Command {
 public:
  const char* name() const override { return "encode"; }
  const char* summary() const override { return "Turn pictures into 1-bit bitmap files"; }
  void add_options(CLI::App& command) override {
    const auto formats = zorvek::pictures::formats_read_choices();
    command.add_option("IMAGE", options_.images, "Pictures: " + zorvek::pictures::spelled_choices(formats))->required();
    command.footer(zorvek::pictures::formats_help());
    output_ = command.add_option("-o,--output", output_text_,
                                 "Bitmap file to write, for one IMAGE (default: beside it, named .zbm)");
    output_dir_ =
        command.add_option("-O,--output-dir", output_dir_text_, "Write the .zbm files into DIR instead")->type_name("DIR");
    // emplace() gives the callback a number to write into, and so makes the optional hold 0 before
    // anything is parsed. run must reset it when --width was not given, or a width of 0 would look
    // like a request; the height is handled the same way.
    width_ = add_number(&command, "--width", options_.size.width.emplace(),
                        "Scale to N pixels wide (1-65535), the height in proportion", 1, 65535);
    height_ = add_number(&command, "--height", options_.size.height.emplace(),
                         "Scale to N pixels high (1-65535), the width in proportion; with --width, fit inside both, "
                         "proportions kept",
                         1, 65535);
    pad_ = command.add_flag("--pad", options_.size.pad,
                            "With --width and --height: exactly that size, the picture centred on the background");
    command.add_option("--background", background_, "What transparent parts (and --pad) show: white or black")
        ->check(CLI::IsMember({"white", "black"}))
        ->capture_default_str();
    command.add_flag("--no-orientation", no_orientation_,
                     "Ignore the orientation the camera recorded (EXIF, TIFF, HEIF), which is honoured otherwise");
    // Not made with add_number because of the suffixes, but a bad value is thrown as a parser
    // error in the same manner. The default is not touched when the option is absent.
    command
        .add_option_function<std::string>(
            "--max-memory",
            [this](const std::string& text) {
              const Number n = read_size(text);
              if (!n.wrong.empty()) throw CLI::ValidationError("--max-memory", n.wrong);
              options_.max_memory = static_cast<std::uint64_t>(n.value);
            },
            "Most memory the reading of a picture may hold, in bytes or with K, M or G (powers of 1024); default "
            "256M. Pictures that need more are refused, naming what they need: WebPs over about 8000 x 8000, and "
            "large interlaced PNGs and GIFs, progressive JPEGs, TIFF strips and turned pictures")
        ->type_name("SIZE");
    // The names offered in the help and those the check accepts come from the same table, so they
    // cannot drift apart. run relies on the check when it converts the text to a number.
    rotate_ = command
                  .add_option("--rotate", rotate_text_,
                              "Turn the picture clockwise by " + zorvek::pictures::spelled_choices(zorvek::pictures::kRotations) +
                                  " degrees, after the camera's orientation and before scaling and --pad; any turn but "
                                  "--flip horizontal holds the scaled picture, one byte a pixel")
                  ->check(CLI::IsMember(zorvek::pictures::choice_names(zorvek::pictures::kRotations)))
                  ->type_name("DEGREES");
    flip_ = command
                .add_option("--flip", flip_text_,
                            "Mirror the picture: " + zorvek::pictures::spelled_choices(zorvek::pictures::kFlips) +
                                " (after --rotate)")
                ->check(CLI::IsMember(zorvek::pictures::choice_names(zorvek::pictures::kFlips)))
                ->type_name("WAY");
    command.add_flag("--packed", options_.packed, "Write the packed form (default: plain)");
    header_ = command.add_option("--header", header_text_, "Header line (default: the image's file name)");
    work_ = command.add_option("--work", work_text_, "Also write the work file a host would write");
    preview_ = command.add_option("--preview", preview_text_,
                                  "Also write the picture as drawn, for one IMAGE: .png or .pbm, as render draws the bitmap")
                   ->type_name("FILE");
    // excludes refuses --preview and --preview-dir together at parse time, so run need not test
    // for the pair.
    preview_dir_ = command
                       .add_option("--preview-dir", preview_dir_text_,
                                   "Also write each picture as drawn into DIR, named .png")
                       ->type_name("DIR")
                       ->excludes(preview_);
    scale_ = add_number(&command, "--scale", options_.scale,
                        "With --preview or --preview-dir: draw each pixel as N x N, 1 to 64; default 1", 1, 64);
    dither_ = command
                  .add_option("--dither", dither_text_, "How grey becomes black and white: METHOD, one of those below")
                  ->type_name("METHOD")
                  ->check(CLI::IsMember(dither_names()))
                  ->capture_default_str();
    command.footer(dither_lines());
    serpentine_ = command.add_flag("--serpentine", options_.ink.serpentine,
                                   "Error diffusion: every other row right to left, the kernel mirrored");
    strength_ = add_number(&command, "--strength", options_.ink.strength,
                           "Error diffusion: hand on N percent of each error (0-100); default 100", 0, 100);
    // The limits let odd numbers through; run refuses those, since read_number knows ranges only.
    cell_ = add_number(&command, "--cell", options_.ink.halftone_cell,
                       "halftone: the tile's side, N x N pixels holding two dots (even, 4-64); default 6", 4, 64);
    // Kept as text: it can be a number or one of two words, and the range allowed for the number
    // depends on --dither, which may come later on the command line. read_threshold sorts it out
    // once everything is parsed.
    threshold_ = command
                     .add_option("--threshold", threshold_text_,
                                 "N: with --dither none (which it implies), grey levels (0-255, transparent parts over "
                                 "white) below N are black, default 128; beside a method, the level it centres on "
                                 "(1-254). auto: Otsu's level, from the histogram after the scaling and the tone (the "
                                 "picture is read twice; standard input through a copy on disk). local[=WINDOW]: "
                                 "Sauvola's, from the WINDOW x WINDOW pixels around each pixel (3-255; default a "
                                 "sixteenth of the smaller side, 15-255), for unevenly lit scans")
                     ->type_name("N|auto|local[=WINDOW]");
    command.add_flag("--invert", options_.ink.invert, "Swap black and white");
    // The tone, after the scaling and before the method, in this order.
    command.add_flag("--normalize", options_.tone.normalize,
                     "The first of the tone controls, which act after the scaling in the order listed: stretch "
                     "the levels so that the darkest and lightest 0.5% of pixels become 0 and 255 (the picture is "
                     "read twice; standard input through a copy on disk)");
    // Read as text and split in run, where BLACK is also compared with WHITE.
    levels_ = command.add_option("--levels", levels_text_,
                                 "Levels at or below BLACK become 0, at or above WHITE 255, evenly between (0-255)")
                  ->type_name("BLACK:WHITE");
    // Sign::allowed lets "+40" and "-40" through read_number; the type name set afterwards
    // replaces the N that add_number gives.
    add_number(&command, "--brightness", options_.tone.brightness, "Add N to every level, -255 to +255", -255, 255,
               Sign::allowed)
        ->type_name("[+-]N");
    add_number(&command, "--contrast", options_.tone.contrast,
               "Steepen (+) or flatten (-) the levels about mid-grey: the slope becomes 1 + PERCENT/100, -100 to +100",
               -100, 100, Sign::allowed)
        ->type_name("[+-]PERCENT");
    // The one option read by read_decimal, since it takes fractions: "2.2" is accepted, "1e1" is
    // not.
    command
        .add_option_function<std::string>(
            "--gamma",
            [this](const std::string& text) {
              const Decimal g = read_decimal(text, 0.1, 10);
              if (!g.wrong.empty()) throw CLI::ValidationError("--gamma", g.wrong);
              options_.tone.gamma = g.value;
            },
            "Raise the levels to the power 1/G, 0.1 to 10: above 1 lightens the mid-tones")
        ->type_name("G");
    command.add_flag("--linear", options_.tone.linear,
                     "Dither linear light: the sRGB transfer undone first (grey 128 comes out 21.6% white, not 50%)");
    add_number(&command, "--dot-gain", options_.tone.dot_gain,
               "Pre-compensate dots that print larger: a 50% dot that prints at 50+PERCENT%, 0 to 50", 0, 50)
        ->type_name("PERCENT");
    dot_aspect_ = command.add_option("--dot-aspect", dot_aspect_text_,
                                     "The device's dots are X wide for Y high (1-100 each; default 1:1): the picture "
                                     "is scaled across by Y/X relative to down; --width and --height count dots")
                      ->type_name("X:Y");
  }
  // The order matters in one stretch: the method is set from --dither, then --threshold may change
  // it to none, and only then are the options that need a certain method checked against it.
  int run(const Habits& habits) override {
    options_.habits = habits;
    // A dereferenced option is true when it was given on the command line. Copying just then
    // leaves the field of an absent option at its default, which is different from an empty text
    // the user typed.
    if (*output_) options_.output = output_text_;
    if (*output_dir_) options_.output_dir = output_dir_text_;
    // Undoes the emplace() of add_options, so that an empty optional means the side was not asked
    // for.
    if (!*width_) options_.size.width.reset();
    if (!*height_) options_.size.height.reset();
    if (*pad_ && !(*width_ && *height_)) throw Failure("--pad needs both --width and --height", kExitUsage);
    options_.background =
        background_ == "black" ? zorvek::pictures::Background::black : zorvek::pictures::Background::white;
    options_.orientation = !no_orientation_;
    // The check on the option has limited the text to the names of kRotations, so std::stoul gets
    // digits. Degrees become quarter turns: 180 / 90 = 2.
    if (*rotate_) options_.size.quarter_turns = static_cast<unsigned>(std::stoul(rotate_text_) / 90);
    if (*flip_)
      options_.size.flip = flip_text_ == "horizontal" ? zorvek::pictures::Flip::horizontal : zorvek::pictures::Flip::vertical;
    if (*header_) options_.header = header_text_;
    if (*work_) options_.work = work_text_;
    if (*preview_) options_.preview = preview_text_;
    if (*preview_dir_) options_.preview_dir = preview_dir_text_;
    // --scale has its default of 1 without being given, so it is the option's presence, not its
    // value, that is tested: even --scale 1 is refused when there is no preview to draw.
    if (*scale_ && !*preview_ && !*preview_dir_)
      throw Failure("--scale applies only with --preview or --preview-dir", kExitUsage);
    // Must come before read_threshold, which looks at the method and may overwrite it.
    options_.ink.dither = dither_named(dither_text_);
    if (*threshold_) read_threshold();
    if (*levels_) {
      const NumberPair l = read_pair(levels_text_, 0, 255, "BLACK:WHITE");
      if (!l.wrong.empty()) throw Failure("--levels: " + l.wrong, kExitUsage);
      // Equal levels are refused too: 100:100 would leave no span between black and white to
      // spread the levels over.
      if (l.first >= l.second) throw Failure("--levels: BLACK must be below WHITE", kExitUsage);
      options_.tone.levels = {static_cast<unsigned>(l.first), static_cast<unsigned>(l.second)};
    }
    if (*dot_aspect_) {
      const NumberPair d = read_pair(dot_aspect_text_, 1, 100, "X:Y");
      if (!d.wrong.empty()) throw Failure("--dot-aspect: " + d.wrong, kExitUsage);
      // Only the two numbers are stored, not their ratio. "2:3" gives dot_width 2 and dot_height
      // 3, for which the picture is scaled across by 3/2 relative to down.
      options_.size.dot_width = static_cast<std::uint32_t>(d.first);
      options_.size.dot_height = static_cast<std::uint32_t>(d.second);
    }
    // After --threshold, which may have made the method none.
    const auto& method = zorvek::pictures::dither_method(options_.ink.dither);
    // Tested by presence again, so --strength 100, which equals the default, is still refused
    // beside a method it does not apply to. When both options are given the message names
    // --serpentine.
    if ((*serpentine_ || *strength_) && method.kind != zorvek::pictures::MethodKind::error_diffusion)
      throw Failure(std::string(*serpentine_ ? "--serpentine" : "--strength") + " applies only to error diffusion, not " +
                        method.name,
                    kExitUsage);
    if (*cell_ && options_.ink.dither != Dither::halftone)
      throw Failure("--cell applies only with --dither halftone", kExitUsage);
    // The part of --cell's rule that add_number cannot express: 7 lies within 4 to 64 but 7 % 2 is
    // 1.
    if (options_.ink.halftone_cell % 2 != 0)
      throw Failure("--cell: " + std::to_string(options_.ink.halftone_cell) + " is not even", kExitUsage);
    // A false result becomes status 1 with no message from here; problems that throw are reported
    // by run_tool instead.
    return run_encode(options_) ? 0 : kExitFailure;
  }

 private:
  // --threshold N, auto or local[=WINDOW]; alone it implies --dither none.
  void read_threshold() {
    const std::string& text = threshold_text_;
    // True only for a method the user named. The default Floyd-Steinberg does not count, because a
    // bare --threshold replaces it with none at the end of this function. Taken before any change
    // to the method.
    const bool method = *dither_ && options_.ink.dither != Dither::none;
    if (text == "auto") {
      // Allowed beside a named method as well as alone, unlike local.
      options_.threshold = ThresholdChoice::automatic;
    } else if (text == "local" || text.rfind("local=", 0) == 0) {
      if (method) throw Failure("--threshold local draws black and white itself: give it no --dither", kExitUsage);
      options_.threshold = ThresholdChoice::local;
      if (text != "local") {
        // "local=" is 6 characters long, so "local=31" leaves "31". "local=" with nothing after it
        // leaves an empty text, which read_number refuses. Plain "local" skips this and leaves
        // options_.window at its default.
        const Number w = read_number(text.substr(6), 3, 255);
        if (!w.wrong.empty()) throw Failure("--threshold local=WINDOW: " + w.wrong, kExitUsage);
        options_.window = static_cast<unsigned>(w.value);
      }
    } else {
      // Levels below N are black, so alone the range runs from 0, where no level is, to 256, where
      // all of 0 to 255 are. Beside a named method N is the level it centres on, and the range
      // shrinks to 1 to 254.
      const Number n = read_number(text, method ? 1 : 0, method ? 254 : 256);
      if (!n.wrong.empty()) {
        // Tells the two refusals apart by the words of read_number's message, so a change to its
        // "not a number" text has to be made here too. A text that is no number gets the list of
        // accepted forms; a number out of range keeps its message, with the method added when that
        // is what narrowed the range.
        const bool word = n.wrong.find("not a number") != std::string::npos;
        throw Failure("--threshold: " + (word ? "'" + text + "' is not a number, auto or local[=WINDOW]" : n.wrong) +
                          (method && !word ? " beside --dither " + dither_text_ : ""),
                      kExitUsage);
      }
      options_.threshold = ThresholdChoice::level;
      options_.ink.threshold = static_cast<unsigned>(n.value);
    }
    // Applies to all three forms. When --dither was given its method stays, and for local that can
    // only be none, any other having been refused above.
    if (!*dither_) options_.ink.dither = Dither::none;
  }

  EncodeOptions options_;
  // The defaults written here are what capture_default_str shows in the help and what run
  // translates when the option is absent, so "floyd-steinberg" goes through dither_named like a
  // typed name.
  std::string output_text_, output_dir_text_, background_ = "white", header_text_, work_text_,
      dither_text_ = "floyd-steinberg", threshold_text_, levels_text_, dot_aspect_text_, preview_text_,
      preview_dir_text_, rotate_text_, flip_text_;
  bool no_orientation_ = false;
  // Owned by the parser and borrowed here: null until add_options has run, and valid as long as
  // the CLI::App lives. run dereferences them without a test, so it must not be called before
  // add_options.
  CLI::Option *output_ = nullptr, *output_dir_ = nullptr, *width_ = nullptr, *height_ = nullptr, *pad_ = nullptr,
              *header_ = nullptr, *work_ = nullptr, *dither_ = nullptr, *threshold_ = nullptr, *levels_ = nullptr,
              *dot_aspect_ = nullptr, *preview_ = nullptr, *preview_dir_ = nullptr, *scale_ = nullptr,
              *serpentine_ = nullptr, *strength_ = nullptr, *cell_ = nullptr, *rotate_ = nullptr, *flip_ = nullptr;
};

// Translates the texts for the form and the format and leaves the rest to run_render. The options
// for the output and the format are stored only when given, so that run_render can tell a choice
// from a default.
class Render final : public Command {
 public:
  const char* name() const override { return "render"; }
  const char* summary() const override { return "Draw bitmap files as PNG or PBM pictures"; }
  void add_options(CLI::App& command) override {
    command.add_option("BITMAP", options_.bitmaps, "Bitmap files")->required();
    output_ = command.add_option(
        "-o,--output", output_text_,
        "Picture to write for one BITMAP, .png or .pbm; - writes PNG (default: beside it, named by --format)");
    output_dir_ =
        command.add_option("-O,--output-dir", output_dir_text_, "Write the pictures into DIR instead")->type_name("DIR");
    command.add_option("--form", form_, "Form of the body: plain, packed or auto")
        ->check(CLI::IsMember({"plain", "packed", "auto"}))
        ->capture_default_str();
    add_number(&command, "--scale", options_.scale, "Draw each pixel as N x N, 1 to 64; default 1", 1, 64);
    format_ = command.add_option("--format", format_text_, "png or pbm (default: by the output's extension)")
                  ->check(CLI::IsMember({"png", "pbm"}));
  }
  int run(const Habits& habits) override {
    options_.habits = habits;
    if (*output_) options_.output = output_text_;
    if (*output_dir_) options_.output_dir = output_dir_text_;
    options_.form = form_named(form_);
    // The check admits png and pbm alone, so anything but png is pbm. Without --format the field
    // stays unset and the output's extension can decide.
    if (*format_) options_.format = format_text_ == "png" ? PictureFormat::png : PictureFormat::pbm;
    return run_render(options_) ? 0 : kExitFailure;
  }

 private:
  RenderOptions options_;
  std::string output_text_, output_dir_text_, form_ = "auto", format_text_;
  CLI::Option *output_ = nullptr, *output_dir_ = nullptr, *format_ = nullptr;
};

// Prints through run_info to standard output, with no output file to commit, so it has to make
// sure of its own writing before it reports success.
class Info final : public Command {
 public:
  const char* name() const override { return "info"; }
  const char* summary() const override { return "Show what bitmap files hold, and which form their bodies have"; }
  void add_options(CLI::App& command) override {
    command.add_option("BITMAP", options_.bitmaps, "Bitmap files")->required();
    auto* form = command.add_option("--form", form_, "Form of the body: plain, packed or auto")
                     ->check(CLI::IsMember({"plain", "packed", "auto"}))
                     ->capture_default_str();
    auto* check = command.add_flag(
        "--check", options_.check, "One line a file; exit 1 unless every file's form is established (plain, packed, alike)");
    auto* json = command.add_flag("--json", options_.json, "A JSON array, one object a file (fields in the manual)");
    // --check, --json and --form rule each other out in pairs, so at most one of the three is
    // given, and with --check or --json form_ is still "auto".
    check->excludes(json);
    check->excludes(form);
    json->excludes(form);
  }
  int run(const Habits& habits) override {
    options_.habits = habits;
    options_.form = form_named(form_);
    const bool all = run_info(options_, stdout);
    // Standard output is buffered, so a full disk or a closed pipe may show up only at this flush.
    // Done here, it becomes a message and status 1; left to the end of the process it would go
    // unnoticed. It comes before the result is used, so a failed write is reported whatever the
    // files held.
    if (std::fflush(stdout) != 0) throw Failure("standard output: cannot write");
    return all ? 0 : kExitFailure;
  }

 private:
  InfoOptions options_;
  std::string form_ = "auto";
};

// The one list of the commands: the parser, the help and the messages that
// name them all read it.
struct Commands {
  // The commands live here by value, and the parser's options refer to their members. The Commands
  // object must therefore stay in place for as long as the parser is used.
  Convert convert;
  Encode encode;
  Render render;
  Info info;
  // Pointers into this object, in the order in which the commands are listed in the help and the
  // messages. A new command needs both a member and a place in this list.
  std::vector<Command*> all() { return {&convert, &encode, &render, &info}; }
};

const char* kHelpSummary = "Show the help of the tool, or the usage of one command";

// "convert, encode, render, info and help".
std::string command_names(Commands& commands) {
  std::string names;
  for (const Command* c : commands.all()) names += std::string(c->name()) + ", ";
  // The loop leaves ", " after the last name, and dropping two characters removes it.
  // usage_message looks for the " and " added here when it turns the list into a choice.
  return names.substr(0, names.size() - 2) + " and help";
}

// One line a command, for the bare tool and the top help.
std::string command_list(Commands& commands) {
  std::string list = "Commands:\n";
  // std::snprintf cuts a line that does not fit, its line break included, so name and summary
  // together must stay well below 160 characters.
  char line[160];
  for (const Command* c : commands.all()) {
    std::snprintf(line, sizeof line, "  %-8s %s\n", c->name(), c->summary());
    list += line;
  }
  // help is handled in run_tool and is no Command, so its line is added apart from the loop, with
  // the same format to keep the columns aligned.
  std::snprintf(line, sizeof line, "  %-8s %s\n", "help", kHelpSummary);
  return list + line;
}

// What the parser found wrong, in the tool's own words: one line naming the
// option or word, and the help to read.
std::string usage_message(const CLI::App* top, const CLI::Error& e, const std::string& names_of_commands) {
  std::string command;
  // Without a filter get_subcommands gives those met on the command line, so command stays empty
  // when the error came before any of them; the advice then points to the top help.
  for (const CLI::App* sub : top->get_subcommands()) command = sub->get_name();
  const std::string see = "; see zorvek-bitmap " + (command.empty() ? std::string() : command + " ") + "--help";
  std::string what = e.what();
  // The parser's messages mostly read "NAME: what is wrong". These two take them apart and give
  // the whole text when there is no colon to split at, so a message of another shape is still
  // shown.
  const auto before_colon = [&] { return what.substr(0, what.find(':')); };
  const auto after_colon = [&] {
    const auto at = what.find(": ");
    return at == std::string::npos ? what : what.substr(at + 2);
  };
  // Words left over. The message lists them all after its colon, and the first is enough: from
  // "--foo bar" only "--foo" is reported. A leading dash makes it an option; otherwise it is a
  // command or an argument, depending on whether a command was recognised before it.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    std::string word = after_colon();
    word = word.substr(0, word.find(' '));
    if (!word.empty() && word[0] == '-') return "unknown option '" + word + "'" + see;
    if (command.empty()) return "unknown command '" + word + "'; the commands are " + names_of_commands;
    return "unexpected argument '" + word + "'" + see;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string option = before_colon();
    // --size has its own text because it takes two values and, thanks to split_sizes, a second
    // spelling that the parser does not know about.
    if (option == "--size") return "--size: give FIRST SECOND (two numbers) or FIRSTxSECOND" + see;
    return option + ": the wrong number of values" + see;
  }
  // A missing command and an unknown one both arrive as this error. Words the parser could not
  // place tell them apart: "draw x.zbm" leaves "draw" first, and that is named. Other required
  // options and arguments do not match "subcommand" and fall through to the end.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && what.find("subcommand") != std::string::npos) {
    const auto unknown = top->remaining();
    if (!unknown.empty()) return "unknown command '" + unknown.front() + "'; the commands are " + names_of_commands;
    std::string choices = names_of_commands;
    // Replaces the 5 characters of the last " and ", so the list ends "info or help". It depends
    // on command_names putting that word there: with nothing found, replace would throw.
    choices.replace(choices.rfind(" and "), 5, " or ");
    return "a command is required: " + choices + see;
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr && what.find(" not in {") != std::string::npos) {
    // "--form: bogus not in {plain,packed,auto}"
    const std::string option = before_colon();
    std::string rest = after_colon();
    const std::string value = rest.substr(0, rest.find(" not in {"));
    std::string choices = rest.substr(rest.find('{') + 1);
    choices = choices.substr(0, choices.find('}'));
    // The last comma goes first, while it is still easy to find: "plain,packed,auto" becomes
    // "plain,packed or auto", and the loop then makes it "plain, packed or auto".
    const auto last = choices.rfind(',');
    if (last != std::string::npos) choices.replace(last, 1, " or ");
    // Moves on by 2, past the comma and space just written. Starting again at the same place would
    // find the same comma for ever.
    for (std::size_t at = 0; (at = choices.find(',', at)) != std::string::npos; at += 2) choices.replace(at, 1, ", ");
    return option + ": '" + value + "' is not one of " + choices + see;
  }
  // "Could not convert" reads as part of our sentence; "WORKFILE is required" keeps its name.
  if (what.size() > 1 && std::islower(static_cast<unsigned char>(what[1])))
    what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  // Everything else keeps the parser's words, among them the errors thrown by add_number, such as
  // "--width: 'x' is not a number".
  return what + see;
}

// "--size 300x200" as the parser takes it: "--size 300 200".
std::vector<std::string> split_sizes(int argc, char** argv) {
  // Skips the program's name. run_tool has already returned when there is nothing after it.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    // How many words after args[i] belong to the option: 1 when the value stands apart, 0 for
    // --size=VALUE.
    std::size_t erase = 0;
    if (args[i] == "--size" && i + 1 < args.size()) {
      value = args[i + 1];
      erase = 1;
    } else if (args[i].rfind("--size=", 0) == 0) {
      value = args[i].substr(7);
    } else {
      continue;
    }
    const auto x = value.find_first_of("xX");
    // Leaves alone a value that has nothing on one side of the x, and the two-word form: for
    // --size 300 200 the value is "300", without an x. Such words go to the parser unchanged, and
    // wrong ones are reported there or by Convert::run.
    if (x == std::string::npos || x == 0 || x + 1 == value.size()) continue;
    // Removes the option with its value and puts three words in their place: "--size", "300x200"
    // becomes "--size", "300", "200". The split is at the first x, so in "1x2x3" the second size
    // is "2x3", which Convert::run refuses.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + 1 + erase));
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(i), {"--size", value.substr(0, x), value.substr(x + 1)});
    // With the loop's own step this lands just after the three words inserted.
    i += 2;
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  return args;
}

}  // namespace

namespace {

// Declared here so that main can stand before it; the later unnamed namespace is the same one, so
// this is the function defined there.
int run_tool(int argc, char** argv);

}  // namespace

// No exception leaves: whatever a command throws is its one line, exit 1.
int main(int argc, char** argv) {
  // Before anything else, so that the handlers are in place by the time a command creates its
  // first temporary file.
  install_signal_handlers();
  try {
    return run_tool(argc, argv);
  } catch (const std::exception& failure) {
    // The parser's setup, or the help's writing: not a command's failure.
    std::fprintf(stderr, "zorvek-bitmap: %s\n", what_failed(failure).c_str());
  } catch (...) {
    // For something thrown that is no std::exception and so has no text to show.
    std::fprintf(stderr, "zorvek-bitmap: an unexpected failure\n");
  }
  return kExitFailure;
}

namespace {

int run_tool(int argc, char** argv) {
  // Declared before app and so destroyed after it: the parser's options refer to members of these
  // commands.
  Commands commands;
  // The tool on its own is wrong usage, not a request for help: the short list goes to standard
  // error with status 2.
  if (argc == 1) {
    std::fprintf(stderr, "Usage: zorvek-bitmap [-f] [-q] COMMAND ...\n\n%s\nSee zorvek-bitmap help, or zorvek-bitmap help COMMAND.\n",
                 command_list(commands).c_str());
    return kExitUsage;
  }
  CLI::App app("Work files, bitmap files and pictures of them, with the conversion of the ZorvekBitmap library.",
               "zorvek-bitmap");
  app.set_version_flag("-V,--version", kVersion);
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
  const std::string names = command_names(commands);
  // Called from app.exit below, so names, captured by reference, must still exist there. It
  // replaces the parser's own wording with usage_message's single line.
  app.failure_message([&names](const CLI::App* top, const CLI::Error& e) {
    return "zorvek-bitmap: " + usage_message(top, e, names) + "\n";
  });
  // Lets an option the command does not know go up to the tool, so that -f and -q also work after
  // the command's name. Subcommands copy this setting when they are added, so it has to be set
  // before the loop below.
  app.fallthrough();
  // Exactly one command. Without one, parsing ends in the RequiredError that usage_message
  // rewrites.
  app.require_subcommand(1);

  // Filled by the parser and by the line after parsing, then handed to whichever command runs,
  // which copies it into its own options.
  Habits habits;
  app.add_flag("-f,--force", habits.force, "Replace existing files; write binary data to a terminal");
  app.add_flag("-q,--quiet", habits.quiet, "No warnings, no progress");
  for (Command* command : commands.all())
    command->add_options(*app.add_subcommand(command->name(), command->summary())->group("Commands"));
  // Stays empty for plain "help", which means the tool's own help.
  std::string help_topic;
  auto* help_command = app.add_subcommand("help", kHelpSummary)->group("Commands");
  help_command->add_option("COMMAND", help_topic, "convert, encode, render, info or help");
  // Set last: subcommands take their parent's footer when they are added,
  // and the long explanation stands once, under the tool's own help.
  app.footer(kConvention);

  try {
    app.parse(split_sizes(argc, argv));
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive as exceptions too: exit prints their text and returns 0. Real
    // errors have various codes in the parser, all made the one usage status here.
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }

  // Usage errors, --help and --version have returned by now, so this is reached only when there is
  // a command to run.
  habits.progress = Progress::terminal();
  try {
    if (*help_command) {
      if (help_topic.empty()) {
        // The tool's own help: app.help() would show the help command's.
        std::cout << app.get_formatter()->make_help(&app, "zorvek-bitmap", CLI::AppFormatMode::Normal);
        return 0;
      }
      const CLI::App* topic = nullptr;
      // The empty filter asks for all subcommands; without an argument only the ones parsed would
      // come back, here help itself. help is in the list as well, so "help help" works.
      for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == help_topic) topic = sub;
      if (topic == nullptr)
        throw Failure("help: unknown command '" + help_topic + "'; the commands are " + names, kExitUsage);
      // The same text as COMMAND --help, usage line included.
      std::cout << topic->help("zorvek-bitmap");
      return 0;
    }
    // Parsing has made sure that one command was named, so one of these tests succeeds unless it
    // was help, which has returned above.
    for (Command* command : commands.all())
      if (*app.get_subcommand(command->name())) return command->run(habits);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
    // Carries its own status: 2 where a command's run refused the usage, 1 otherwise. Failure is
    // itself a std::exception, so its handler must stay ahead of the general one or that status
    // would be lost.
    return failure.exit_code();
  } catch (const zorvek::pictures::PictureError& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
    return kExitFailure;
  } catch (const std::exception& failure) {
    // Everything else derived from std::exception, such as memory running out, worded by
    // what_failed.
    std::fprintf(stderr, "zorvek-bitmap: %s\n", what_failed(failure).c_str());
    return kExitFailure;
  }
  // Needed for the compiler's sake; a parsed command line has returned before this.
  return 0;
}

}  // namespace
