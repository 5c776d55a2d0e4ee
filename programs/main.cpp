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
#include "drawing/drawing_error.hpp"
#include "drawing/options.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "progress.hpp"

namespace {

using namespace zorvek::cli;

// The inner macro quotes its argument as written, the outer one expands it first. With one macro
// alone, the version string would show the text ZORVEK_BITMAP_VERSION_MAJOR instead of the number.
#define ZB_STRING_(x) #x
#define ZB_STRING(x) ZB_STRING_(x)
constexpr const char* kVersion = "zorvek-bitmap " ZB_STRING(ZORVEK_BITMAP_VERSION_MAJOR) "." ZB_STRING(
    ZORVEK_BITMAP_VERSION_MINOR) "." ZB_STRING(ZORVEK_BITMAP_VERSION_PATCH);

// The long explanation set as the footer of the tool's own help. An image of 3 x 3 shows the
// packed rule: 9 pixels, 9 / 8 = 1 byte, so the ninth pixel is dropped.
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

// Maps the text of --form to its enum. Any other word becomes automatic, so callers rely on the
// parser's check having let through nothing but plain, packed and auto.
FormChoice form_named(const std::string& name) {
  return name == "plain" ? FormChoice::plain : name == "packed" ? FormChoice::packed : FormChoice::automatic;
}

// --dither's lines for encode's help, from the one table of methods.
std::string dither_lines() {
  std::string text = "Dithering methods (--dither):\n";
  for (const auto& method : zorvek::drawing::kDitherMethods) {
    std::string name = method.name;
    // Descriptions line up after a name column of 17: "atkinson" has 8 letters and gets 9 spaces.
    // A name of 17 letters or more still gets one space, and the subtraction cannot wrap.
    text += "  " + name + std::string(name.size() < 17 ? 17 - name.size() : 1, ' ') + method.description + "\n";
  }
  return text;
}

using zorvek::drawing::Number;
using zorvek::drawing::read_number;

// Numbers are read by the engine's one reader, as the drawing options are.
template <class T>
CLI::Option* add_number(CLI::App* app, const std::string& names, T& value, const std::string& help, long low, long high) {
  // The callback runs during parsing, after this function has returned. It therefore copies names
  // and the bounds but refers to value, which must outlive the parse; callers pass members of
  // their command.
  return app
      ->add_option_function<std::string>(
          names,
          [&value, names, low, high](const std::string& text) {
            const Number n = read_number(text, low, high);
            // Messages use the last spelling listed: "-s,--scale" would give "--scale". Without a
            // comma rfind returns npos, npos + 1 wraps to 0, and the whole string is used.
            if (!n.wrong.empty()) throw CLI::ValidationError(names.substr(names.rfind(',') + 1), n.wrong);
            // The range check above makes the cast exact as long as low to high fits T, as 1 to 64
            // does in an unsigned.
            value = static_cast<T>(n.value);
          },
          help)
      ->type_name("N");
}

// A command of the tool: its name and one-line summary, the options it
// registers on its own parser, and how it runs once they are parsed. The
// table of them below is the one list of commands.
class Command {
 public:
  virtual ~Command() = default;
  virtual const char* name() const = 0;
  virtual const char* summary() const = 0;
  // Binds the parser to the command's members, so the object has to stay at its address until
  // parsing is over. run reads those members afterwards and must not be called before.
  virtual void add_options(CLI::App& command) = 0;
  // The exit status; failures throw Failure.
  virtual int run(const Habits& habits) = 0;
};

class Convert final : public Command {
 public:
  const char* name() const override { return "convert"; }
  const char* summary() const override { return "Convert a work file into a bitmap file, as the library does"; }
  void add_options(CLI::App& command) override {
    command.add_option("WORKFILE", options_.work, "Work file: a header line, then pairs of hex digits")->required();
    command.add_option("-o,--output", options_.output, "Bitmap file to write (.zbm)")->required();
    // Taken as two texts, not numbers, so that run can read them with the engine's reader and its
    // wording. A joined 300x200 has already been split by split_sizes when the parser gets here.
    command.add_option("--size", sizes_, "first_size and second_size, 0 to 65535 each: FIRST SECOND or FIRSTxSECOND")
        ->type_name("FIRST SECOND")
        ->expected(2)
        ->required();
    command.add_flag("--packed", options_.packed, "Write the packed form (default: plain)");
  }
  int run(const Habits& habits) override {
    options_.habits = habits;
    // Index 0 is first_size and index 1 second_size; the parser has made sure both are there. The
    // upper bound is the largest 16-bit value, so the narrowing below loses nothing.
    for (std::size_t i = 0; i < 2; ++i) {
      const Number n = read_number(sizes_[i], 0, 65535);
      // Parsing is over by now, so a bad number is thrown as a Failure carrying the usage exit
      // code; the default would be 1.
      if (!n.wrong.empty()) throw Failure("--size: " + n.wrong, kExitUsage);
      (i == 0 ? options_.first_size : options_.second_size) = static_cast<std::uint16_t>(n.value);
    }
    // Returns nothing and reports trouble by throwing, so getting past it means success.
    run_convert(options_);
    return 0;
  }

 private:
  ConvertOptions options_;
  std::vector<std::string> sizes_;
};

// The one default of the engine's options that the tool sets apart: encode
// writes plain unless told, as it always has.
constexpr zorvek::drawing::Form kEncodeForm = zorvek::drawing::Form::plain;
// The name help shows for kEncodeForm. Nothing ties the two together: change one and the other
// must follow, or the help will state a default that resolve does not apply.
constexpr const char* kEncodeFormName = "plain";

// An engine option's line in encode's help: the table's words, then the
// values it takes (a text's pattern is its placeholder already) and its
// default.
std::string help_line(const zorvek::drawing::OptionRow& row) {
  // Builds the words first, then a bracket of values and default. A switch takes no value and
  // returns with its words alone.
  std::string line = zorvek::drawing::DrawingError::spell(row.words, zorvek::drawing::kFlagSpelling);
  if (row.kind == zorvek::drawing::OptionKind::switch_) return line;
  const std::string fallback = row.name == "form" ? kEncodeFormName : std::string(row.fallback);
  std::string values = row.kind == zorvek::drawing::OptionKind::text ? "" : std::string(row.spelling);
  // The separator depends on what stands before it: values and a default give "(VALUES; default
  // X)", a default alone gives "(default X)", and with neither the line has no bracket at all.
  if (!fallback.empty()) values += (values.empty() ? "default " : "; default ") + fallback;
  return values.empty() ? line : line + " (" + values + ")";
}

class Encode final : public Command {
 public:
  const char* name() const override { return "encode"; }
  const char* summary() const override { return "Turn pictures into 1-bit bitmap files"; }
  // Options reach run in three ways: straight into options_, as words in words_ for the engine's
  // table, or as text with a kept CLI::Option pointer that tells whether the option was given.
  void add_options(CLI::App& command) override {
    const auto formats = zorvek::pictures::formats_read_choices();
    command.add_option("IMAGE", options_.images, "Pictures: " + zorvek::drawing::spelled_choices(formats))->required();
    command.footer(zorvek::pictures::formats_help());
    output_ = command.add_option("-o,--output", output_text_,
                                 "Bitmap file to write, for one IMAGE (default: beside it, named .zbm)");
    output_dir_ =
        command.add_option("-O,--output-dir", output_dir_text_, "Write the .zbm files into DIR instead")->type_name("DIR");
    command.add_flag("--no-orientation", no_orientation_,
                     "Ignore the orientation the camera recorded (EXIF, TIFF, HEIF), which is honoured otherwise");
    // The engine's options, each a row of its table: the same names, words
    // and rules as the options text of the library.
    CLI::Option* form = nullptr;
    // One flag for each row, so an option added to the table appears here without further code.
    // The callbacks just store the words; they are resolved together in run, once the text of
    // --options can be merged in.
    for (const auto& row : zorvek::drawing::option_rows()) {
      const std::string flag = "--" + std::string(row.name);
      // An own copy, captured by value below, because the callbacks run during parsing, long after
      // this loop variable is gone.
      const std::string name(row.name);
      CLI::Option* option = nullptr;
      if (row.kind == zorvek::drawing::OptionKind::switch_)
        option = command.add_flag_callback(flag, [this, name] { words_.set(name, ""); }, help_line(row));
      else
        option = command
                     .add_option_function<std::string>(
                         flag, [this, name](const std::string& value) { words_.set(name, value); }, help_line(row))
                     ->type_name(std::string(row.placeholder));
      // Kept so that --packed can be declared incompatible with it below.
      if (row.name == "form") form = option;
    }
    command.footer(dither_lines());
    command.add_option("--options", options_text_,
                       "Drawing options as the library takes them: words NAME or NAME=VALUE, the options above "
                       "without their dashes (width=384 dither=atkinson); the flags given beside stand over them")
        ->type_name("TEXT");
    // Both flags set the word "form", and run stores that of --packed last, so without the
    // exclusion --packed would silently override --form. A form given inside --options is not
    // excluded; the flag replaces it.
    command.add_flag("--packed", packed_, "Write the packed form: --form packed")->excludes(form);
    header_ = command.add_option("--header", header_text_, "Header line (default: the image's file name)");
    work_ = command.add_option("--work", work_text_, "Also write the work file a host would write");
    preview_ = command.add_option("--preview", preview_text_,
                                  "Also write the picture as drawn, for one IMAGE: .png or .pbm, as render draws the bitmap")
                   ->type_name("FILE");
    preview_dir_ = command
                       .add_option("--preview-dir", preview_dir_text_,
                                   "Also write each picture as drawn into DIR, named .png")
                       ->type_name("DIR")
                       ->excludes(preview_);
    // The pointer is kept besides the value because a given --scale 1 and an absent one leave the
    // same number behind.
    scale_ = add_number(&command, "--scale", options_.scale,
                        "With --preview or --preview-dir: draw each pixel as N x N, 1 to 64; default 1", 1, 64);
  }
  int run(const Habits& habits) override {
    options_.habits = habits;
    // An option tests true when it was on the command line. One not given leaves its optional
    // empty, which is how run_encode knows to apply its default.
    if (*output_) options_.output = output_text_;
    if (*output_dir_) options_.output_dir = output_dir_text_;
    options_.orientation = !no_orientation_;
    if (*header_) options_.header = header_text_;
    if (*work_) options_.work = work_text_;
    if (*preview_) options_.preview = preview_text_;
    if (*preview_dir_) options_.preview_dir = preview_dir_text_;
    // Tests whether the option was given, not its value, so --scale 1 without a preview is refused
    // as well.
    if (*scale_ && !*preview_ && !*preview_dir_)
      throw Failure("--scale applies only with --preview or --preview-dir", kExitUsage);
    // Has to come before the merge below, which copies the words from words_; set later, the
    // packed form would be lost.
    if (packed_) words_.set("form", "packed");
    try {
      // The text first: the flags given beside it stand over its words.
      zorvek::drawing::OptionWords words;
      // Faults in the text are reported here, apart from the outer handler. That one looks at
      // words_ and would blame a flag of the same name given beside the text. The Failure thrown
      // is no DrawingError, so it passes the outer handler untouched.
      try {
        words.add_text(options_text_);
      } catch (const zorvek::drawing::DrawingError& error) {
        // The text's own words, as the text spells them.
        throw Failure("--options: " + error.words(zorvek::drawing::kTextSpelling) + "; see zorvek-bitmap encode --help",
                      kExitUsage);
      }
      // With width=384 in the text and --width 200 beside it, the engine is given 200. Options not
      // given as flags keep what the text said.
      for (const auto& row : zorvek::drawing::option_rows())
        if (words_.given(row.name)) words.set(row.name, words_.value(row.name));
      // Checks and converts the merged words; kEncodeForm is the form used when neither a flag nor
      // the text names one.
      options_.drawing = zorvek::drawing::resolve(words, kEncodeForm);
    } catch (const zorvek::drawing::DrawingError& error) {
      // Named as the user gave it: a flag, or a word of --options.
      const bool from_text = !options_text_.empty() && !words_.given(error.option());
      // An option given as a flag is spelled as one even if the text names it too, since the
      // flag's value is the one that was resolved. The text is blamed just when it exists and no
      // such flag was given.
      throw Failure((from_text ? "--options: " + error.words(zorvek::drawing::kTextSpelling)
                               : error.words(zorvek::drawing::kFlagSpelling)) +
                        "; see zorvek-bitmap encode --help",
                    kExitUsage);
    }
    // False means at least one image failed; run_encode has already reported those when there were
    // several, so the exit status is all that is left to pass on.
    return run_encode(options_) ? 0 : kExitFailure;
  }

 private:
  EncodeOptions options_;
  zorvek::drawing::OptionWords words_;  // the engine's options given as flags
  std::string output_text_, output_dir_text_, header_text_, work_text_, preview_text_, preview_dir_text_,
      options_text_;
  bool no_orientation_ = false, packed_ = false;
  // The parser owns these objects. They are set in add_options and are valid as long as the
  // CLI::App lives, which covers the call of run.
  CLI::Option *output_ = nullptr, *output_dir_ = nullptr, *header_ = nullptr, *work_ = nullptr, *preview_ = nullptr,
              *preview_dir_ = nullptr, *scale_ = nullptr;
};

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
    // form_ starts as "auto", and capture_default_str puts that starting value into the help, so
    // the default is written in one place.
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
    // The parser's check has admitted png and pbm alone, so anything but png is pbm. Without
    // --format the optional stays empty and the output's extension decides.
    if (*format_) options_.format = format_text_ == "png" ? PictureFormat::png : PictureFormat::pbm;
    return run_render(options_) ? 0 : kExitFailure;
  }

 private:
  RenderOptions options_;
  std::string output_text_, output_dir_text_, form_ = "auto", format_text_;
  CLI::Option *output_ = nullptr, *output_dir_ = nullptr, *format_ = nullptr;
};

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
    // Each of these pairs becomes a usage error in the parser. --check and --json are two shapes
    // of output for the same report, and --form would settle beforehand the question they answer.
    check->excludes(json);
    check->excludes(form);
    json->excludes(form);
  }
  int run(const Habits& habits) override {
    options_.habits = habits;
    options_.form = form_named(form_);
    const bool all = run_info(options_, stdout);
    // stdout is buffered, so a full disk or closed pipe may show up no earlier than here. Without
    // the flush the command could report success and lose its output at exit.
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
  // The commands hold the option values the parser writes into, so this struct must not be copied
  // or moved once add_options has run.
  Convert convert;
  Encode encode;
  Render render;
  Info info;
  // The order here is the order in the help and in messages. The pointers lead into this object
  // and are good for as long as it lives.
  std::vector<Command*> all() { return {&convert, &encode, &render, &info}; }
};

const char* kHelpSummary = "Show the help of the tool, or the usage of one command";

// "convert, encode, render, info and help".
std::string command_names(Commands& commands) {
  // Each name brings its own ", " and the last two characters are cut off again, which needs at
  // least one command in the list. usage_message looks for the final " and ", so keep that
  // wording.
  std::string names;
  for (const Command* c : commands.all()) names += std::string(c->name()) + ", ";
  return names.substr(0, names.size() - 2) + " and help";
}

// One line a command, for the bare tool and the top help.
std::string command_list(Commands& commands) {
  std::string list = "Commands:\n";
  // snprintf cuts a longer line off, newline included. Two spaces, a name column of 8, a space and
  // the newline leave room for a summary of 147 characters.
  char line[160];
  for (const Command* c : commands.all()) {
    std::snprintf(line, sizeof line, "  %-8s %s\n", c->name(), c->summary());
    list += line;
  }
  std::snprintf(line, sizeof line, "  %-8s %s\n", "help", kHelpSummary);
  return list + line;
}

// What the parser found wrong, in the tool's own words: one line naming the
// option or word, and the help to read.
std::string usage_message(const CLI::App* top, const CLI::Error& e, const std::string& names_of_commands) {
  // Stays empty when the error came before a command was recognised; the hint then points at the
  // tool's own --help instead of the command's.
  std::string command;
  for (const CLI::App* sub : top->get_subcommands()) command = sub->get_name();
  const std::string see = "; see zorvek-bitmap " + (command.empty() ? std::string() : command + " ") + "--help";
  std::string what = e.what();
  // Both helpers split the parser's "NAME: text" form, and both give back the whole message when
  // there is no colon to split at.
  const auto before_colon = [&] { return what.substr(0, what.find(':')); };
  const auto after_colon = [&] {
    const auto at = what.find(": ");
    return at == std::string::npos ? what : what.substr(at + 2);
  };
  // The parser lists the leftover words after a colon; the first one is reported. From "...: --foo
  // bar" comes "--foo", an unknown option because of its dash.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    std::string word = after_colon();
    word = word.substr(0, word.find(' '));
    if (!word.empty() && word[0] == '-') return "unknown option '" + word + "'" + see;
    // No command was chosen, so a stray word is taken as a misspelt command and the valid ones are
    // listed.
    if (command.empty()) return "unknown command '" + word + "'; the commands are " + names_of_commands;
    return "unexpected argument '" + word + "'" + see;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string option = before_colon();
    if (option == "--size") return "--size: give FIRST SECOND (two numbers) or FIRSTxSECOND" + see;
    return option + ": the wrong number of values" + see;
  }
  // A misspelt command also leaves the parser without one, and it may report that as a missing
  // command. The words left over tell the two cases apart.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && what.find("subcommand") != std::string::npos) {
    const auto unknown = top->remaining();
    if (!unknown.empty()) return "unknown command '" + unknown.front() + "'; the commands are " + names_of_commands;
    std::string choices = names_of_commands;
    // Turns "convert, encode, render, info and help" into a choice, "... info or help"; 5 is the
    // length of " and ".
    choices.replace(choices.rfind(" and "), 5, " or ");
    return "a command is required: " + choices + see;
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr && what.find(" not in {") != std::string::npos) {
    // "--form: bogus not in {plain,packed,auto}"
    const std::string option = before_colon();
    // Traced with the example above: rest is "bogus not in {plain,packed,auto}", value becomes
    // "bogus", and choices ends up as "plain,packed,auto" once the braces are cut away.
    std::string rest = after_colon();
    const std::string value = rest.substr(0, rest.find(" not in {"));
    std::string choices = rest.substr(rest.find('{') + 1);
    choices = choices.substr(0, choices.find('}'));
    const auto last = choices.rfind(',');
    // The last comma goes first, giving "plain,packed or auto", so the loop below sees just the
    // commas that stay commas.
    if (last != std::string::npos) choices.replace(last, 1, " or ");
    // Gives "plain, packed or auto". The step of 2 moves past the new comma and space; without it
    // the search would find the same comma again and not end.
    for (std::size_t at = 0; (at = choices.find(',', at)) != std::string::npos; at += 2) choices.replace(at, 1, ", ");
    return option + ": '" + value + "' is not one of " + choices + see;
  }
  // "Could not convert" reads as part of our sentence; "WORKFILE is required" keeps its name.
  if (what.size() > 1 && std::islower(static_cast<unsigned char>(what[1])))
    what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return what + see;
}

// "--size 300x200" as the parser takes it: "--size 300 200".
std::vector<std::string> split_sizes(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    // How many words after the option word go too: 1 when the sizes are a word of their own, 0
    // when they are joined on with "=".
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
    // Values without an x, or with nothing on one side of it ("300", "x200", "300x"), are left as
    // they are, and the ordinary checks of --size deal with them.
    if (x == std::string::npos || x == 0 || x + 1 == value.size()) continue;
    // "--size 300x200" loses two words and "--size=300x200" one; either way three words take their
    // place: --size, 300, 200.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + 1 + erase));
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(i), {"--size", value.substr(0, x), value.substr(x + 1)});
    // Together with the loop's own ++i this steps over the three inserted words.
    i += 2;
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  return args;
}

}  // namespace

namespace {

int run_tool(int argc, char** argv);

}  // namespace

// No exception leaves: whatever a command throws is its one line, exit 1.
int main(int argc, char** argv) {
  // Comes before anything can create an output, so that a signal at any later point finds the
  // handler that removes unfinished files.
  install_signal_handlers();
  try {
    return run_tool(argc, argv);
  } catch (const std::exception& failure) {
    // The parser's setup, or the help's writing: not a command's failure.
    std::fprintf(stderr, "zorvek-bitmap: %s\n", what_failed(failure).c_str());
  } catch (...) {
    std::fprintf(stderr, "zorvek-bitmap: an unexpected failure\n");
  }
  return kExitFailure;
}

namespace {

// Sets up the parser, parses, then runs the one chosen command and turns what it throws into a
// message and an exit status. Exceptions from the setup itself go on to main.
int run_tool(int argc, char** argv) {
  // Declared before the parser and so destroyed after it, since the parser's options refer to
  // members of these commands.
  Commands commands;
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
  // The message function below holds this by reference, so it must stay in scope for as long as
  // app may report an error.
  const std::string names = command_names(commands);
  app.failure_message([&names](const CLI::App* top, const CLI::Error& e) {
    return "zorvek-bitmap: " + usage_message(top, e, names) + "\n";
  });
  // Lets -f and -q stand after the command too, as in "encode -q a.png". Subcommands inherit this
  // setting when they are added, so it must be set before the loop below.
  app.fallthrough();
  // Exactly one command must be given; usage_message words the error when there is none.
  app.require_subcommand(1);

  Habits habits;
  app.add_flag("-f,--force", habits.force, "Replace existing files; write binary data to a terminal");
  app.add_flag("-q,--quiet", habits.quiet, "No warnings, no progress");
  for (Command* command : commands.all())
    command->add_options(*app.add_subcommand(command->name(), command->summary())->group("Commands"));
  std::string help_topic;
  // help is no Command and is missing from commands.all(), which is why command_names and
  // command_list add it by hand and why it is dispatched separately below.
  auto* help_command = app.add_subcommand("help", kHelpSummary)->group("Commands");
  help_command->add_option("COMMAND", help_topic, "convert, encode, render, info or help");
  // Set last: subcommands take their parent's footer when they are added,
  // and the long explanation stands once, under the tool's own help.
  app.footer(kConvention);

  try {
    app.parse(split_sizes(argc, argv));
  } catch (const CLI::ParseError& e) {
    // Help and version requests arrive as exceptions too: exit prints them and gives 0. The
    // parser's various error codes are all folded into the one usage status.
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }

  habits.progress = Progress::terminal();
  try {
    if (*help_command) {
      if (help_topic.empty()) {
        // The tool's own help: app.help() would show the help command's.
        std::cout << app.get_formatter()->make_help(&app, "zorvek-bitmap", CLI::AppFormatMode::Normal);
        return 0;
      }
      const CLI::App* topic = nullptr;
      // With an empty filter this lists every registered command; without an argument it would
      // give just those on the command line, here help itself.
      for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == help_topic) topic = sub;
      if (topic == nullptr)
        throw Failure("help: unknown command '" + help_topic + "'; the commands are " + names, kExitUsage);
      // The same text as COMMAND --help, usage line included.
      std::cout << topic->help("zorvek-bitmap");
      return 0;
    }
    // The parser has made sure that one command was given, so the first match is the one to run.
    for (Command* command : commands.all())
      if (*app.get_subcommand(command->name())) return command->run(habits);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
    // 1 unless the thrower chose otherwise; misuse noticed after parsing, such as --scale without
    // a preview, brings 2. Failure is a std::exception, so its handler has to stand before the
    // general one.
    return failure.exit_code();
  } catch (const zorvek::pictures::PictureError& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
    return kExitFailure;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", what_failed(failure).c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace
