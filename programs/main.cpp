// SPDX-License-Identifier: MIT
// zorvek-bitmap: work files, bitmap files and pictures of them, on the
// command line. Arguments and messages live here; the formats live in the
// core, the same code the library runs.
#include <ZorvekBitmap.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "commands.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "progress.hpp"

namespace {

using namespace zorvek::cli;

#define ZB_STRING_(x) #x
#define ZB_STRING(x) ZB_STRING_(x)
constexpr const char* kVersion = "zorvek-bitmap " ZB_STRING(ZORVEK_BITMAP_VERSION_MAJOR) "." ZB_STRING(
    ZORVEK_BITMAP_VERSION_MINOR) "." ZB_STRING(ZORVEK_BITMAP_VERSION_PATCH);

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
row or a block at a time. The exceptions: an interlaced PNG or GIF is held
whole while its passes are read; a progressive JPEG is held by libjpeg as
coefficients (about 2 bytes a pixel per colour plane); a WebP is held whole
(3 or 4 bytes a pixel); a TIFF a strip or a row of tiles at a time; and a
picture the camera turned (other than a mirror) is held after scaling, one
byte a pixel of the bitmap.

Bitmap files are named .zbm here. "-" names standard input or output.
Exit status: 0 success, 1 failure, 2 wrong usage. See zorvek-bitmap(1).)";

FormChoice form_named(const std::string& name) {
  return name == "plain" ? FormChoice::plain : name == "packed" ? FormChoice::packed : FormChoice::automatic;
}

Dither dither_named(const std::string& name) {
  if (name == "atkinson") return Dither::atkinson;
  if (name == "ordered") return Dither::ordered;
  if (name == "none") return Dither::none;
  return Dither::floyd_steinberg;
}

// Numbers are read by us, so that a word where a number belongs is called
// that: text as a whole number from low to high, or what is wrong with it.
struct Number {
  long value = 0;
  std::string wrong;  // empty when it is one
};

Number read_number(const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0) return {0, "'" + text + "' is not a number"};
  if (n < low || n > high) return {0, text + " is out of range: " + std::to_string(low) + " to " + std::to_string(high)};
  return {n, ""};
}

template <class T>
CLI::Option* add_number(CLI::App* app, const std::string& names, T& value, const std::string& help, long low, long high) {
  return app
      ->add_option_function<std::string>(
          names,
          [&value, names, low, high](const std::string& text) {
            const Number n = read_number(text, low, high);
            if (!n.wrong.empty()) throw CLI::ValidationError(names.substr(names.rfind(',') + 1), n.wrong);
            value = static_cast<T>(n.value);
          },
          help)
      ->type_name("N");
}

}  // namespace

int main(int argc, char** argv) {
  remove_temporary_files_on_signals();
  CLI::App app("Work files, bitmap files and pictures of them, with the conversion of the ZorvekBitmap library.",
               "zorvek-bitmap");
  app.footer(kConvention);
  app.set_version_flag("-V,--version", kVersion);
  // The parser's own messages, in the form of every other message: one
  // line naming the program, and where the help for that command is.
  app.failure_message([](const CLI::App* top, const CLI::Error& e) {
    std::string help = "zorvek-bitmap";
    for (const CLI::App* command : top->get_subcommands()) help += " " + command->get_name();
    return "zorvek-bitmap: " + std::string(e.what()) + "; see " + help + " --help\n";
  });
  app.fallthrough();

  Habits habits;
  app.add_flag("-f,--force", habits.force, "Replace existing files; write binary data to a terminal");
  app.add_flag("-q,--quiet", habits.quiet, "No warnings, no progress");

  ConvertOptions convert;
  auto* convert_command = app.add_subcommand("convert", "Convert a work file into a bitmap file, as the library does");
  convert_command->add_option("WORKFILE", convert.work, "Work file: a header line, then pairs of hex digits")->required();
  convert_command->add_option("-o,--output", convert.output, "Bitmap file to write (.zbm)")->required();
  std::vector<std::string> sizes;
  convert_command->add_option("--size", sizes, "first_size and second_size, 0 to 65535 each")
      ->type_name("FIRST SECOND")
      ->expected(2)
      ->required();
  convert_command->add_flag("--packed", convert.packed, "Write the packed form (default: plain)");

  EncodeOptions encode;
  std::string header;
  std::string work;
  std::string dither = "floyd-steinberg";
  std::string encode_output, encode_output_dir;
  auto* encode_command = app.add_subcommand("encode", "Turn pictures into 1-bit bitmap files");
  encode_command
      ->add_option("IMAGE", encode.images,
                   "Pictures: PNG, JPEG, TIFF (the first page), WebP, GIF (the first frame), PBM, PGM, PPM or PAM")
      ->required();
  auto* encode_output_option = encode_command->add_option(
      "-o,--output", encode_output, "Bitmap file to write, for one IMAGE (default: beside it, named .zbm)");
  auto* encode_dir_option =
      encode_command->add_option("-O,--output-dir", encode_output_dir, "Write the .zbm files into DIR instead")
          ->type_name("DIR");
  std::string background = "white";
  auto* width_option = add_number(encode_command, "--width", encode.size.width.emplace(),
                                  "Scale to N pixels wide (1-65535), the height in proportion", 1, 65535);
  auto* height_option = add_number(encode_command, "--height", encode.size.height.emplace(),
                                   "Scale to N pixels high (1-65535), the width in proportion; with --width, fit "
                                   "inside both, proportions kept",
                                   1, 65535);
  auto* pad_option = encode_command->add_flag(
      "--pad", encode.size.pad, "With --width and --height: exactly that size, the picture centred on the background");
  encode_command->add_option("--background", background, "What transparent parts (and --pad) show: white or black")
      ->check(CLI::IsMember({"white", "black"}))
      ->capture_default_str();
  bool no_orientation = false;
  encode_command->add_flag("--no-orientation", no_orientation,
                           "Ignore the orientation the camera recorded (EXIF, TIFF), which is honoured otherwise");
  encode_command->add_flag("--packed", encode.packed, "Write the packed form (default: plain)");
  auto* header_option = encode_command->add_option("--header", header, "Header line (default: the image's file name)");
  auto* work_option = encode_command->add_option("--work", work, "Also write the work file a host would write");
  auto* dither_option =
      encode_command
          ->add_option("--dither", dither,
                       "How grey becomes black and white: floyd-steinberg, atkinson, ordered (Bayer 8x8) or none")
          ->check(CLI::IsMember({"floyd-steinberg", "atkinson", "ordered", "none"}))
          ->capture_default_str();
  auto* threshold_option = add_number(encode_command, "--threshold", encode.ink.threshold,
                                      "With --dither none (which it implies): grey levels (0-255, transparent parts "
                                      "over white) below N are black; default 128",
                                      0, 256);
  encode_command->add_flag("--invert", encode.ink.invert, "Swap black and white");

  RenderOptions render;
  std::string render_form = "auto";
  std::string render_format;
  auto* render_command = app.add_subcommand("render", "Draw a bitmap file as a PNG or PBM picture");
  std::string render_output, render_output_dir;
  render_command->add_option("BITMAP", render.bitmaps, "Bitmap files")->required();
  auto* render_output_option = render_command->add_option(
      "-o,--output", render_output,
      "Picture to write for one BITMAP, .png or .pbm; - writes PNG (default: beside it, named by --format)");
  auto* render_dir_option =
      render_command->add_option("-O,--output-dir", render_output_dir, "Write the pictures into DIR instead")
          ->type_name("DIR");
  render_command->add_option("--form", render_form, "Form of the body: plain, packed or auto")
      ->check(CLI::IsMember({"plain", "packed", "auto"}))
      ->capture_default_str();
  add_number(render_command, "--scale", render.scale, "Draw each pixel as N x N, 1 to 64; default 1", 1, 64);
  auto* format_option =
      render_command->add_option("--format", render_format, "png or pbm (default: by the output's extension)")
          ->check(CLI::IsMember({"png", "pbm"}));

  InfoOptions info;
  std::string info_form = "auto";
  auto* info_command = app.add_subcommand("info", "Show what bitmap files hold, and which form their bodies have");
  info_command->add_option("BITMAP", info.bitmaps, "Bitmap files")->required();
  auto* info_form_option = info_command->add_option("--form", info_form, "Form of the body: plain, packed or auto")
      ->check(CLI::IsMember({"plain", "packed", "auto"}))
      ->capture_default_str();
  auto* check_option = info_command->add_flag(
      "--check", info.check, "One line a file; exit 1 unless every file's form is established (plain, packed, alike)");
  auto* json_option = info_command->add_flag("--json", info.json, "A JSON array, one object a file (fields in the manual)");
  check_option->excludes(json_option);
  check_option->excludes(info_form_option);
  json_option->excludes(info_form_option);

  std::string help_topic;
  auto* help_command = app.add_subcommand("help", "Show the help of the tool or of one command");
  help_command->add_option("COMMAND", help_topic, "convert, encode, render or info");

  const auto is_command = [&](const std::string& word) {
    for (const CLI::App* command : app.get_subcommands({}))
      if (command->check_name(word)) return true;
    return false;
  };
  // The top-level options, then the command: checked here, because the
  // parser would only say that a subcommand is required, or that it did not
  // expect the word.
  int at = 1;
  bool help_or_version = false;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    const std::string word = argv[at];
    if (word == "-h" || word == "--help" || word == "-V" || word == "--version") {
      help_or_version = true;
    } else if (word != "-f" && word != "--force" && word != "-q" && word != "--quiet" && word != "-fq" && word != "-qf") {
      std::fprintf(stderr, "zorvek-bitmap: unknown option '%s'; see zorvek-bitmap --help\n", argv[at]);
      return kExitUsage;
    }
  }
  if (at == argc && !help_or_version) {
    std::fprintf(stderr, "zorvek-bitmap: a command is required: convert, encode, render, info or help; see zorvek-bitmap --help\n");
    return kExitUsage;
  }
  if (at < argc && !is_command(argv[at])) {
    std::fprintf(stderr, "zorvek-bitmap: unknown command '%s'; the commands are convert, encode, render, info and help\n",
                 argv[at]);
    return kExitUsage;
  }
  app.require_subcommand(1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }

  habits.progress = Progress::terminal();
  try {
    if (*help_command) {
      if (help_topic.empty()) {
        std::cout << app.help();
      } else if (is_command(help_topic) && help_topic != "help") {
        std::cout << app.get_subcommand(help_topic)->help();
      } else {
        std::fprintf(stderr, "zorvek-bitmap: unknown command '%s'; the commands are convert, encode, render and info\n",
                     help_topic.c_str());
        return kExitUsage;
      }
    } else if (*convert_command) {
      convert.habits = habits;
      for (std::size_t i = 0; i < 2; ++i) {
        const Number n = read_number(sizes[i], 0, 65535);
        if (!n.wrong.empty()) throw Failure("--size: " + n.wrong, kExitUsage);
        (i == 0 ? convert.first_size : convert.second_size) = static_cast<std::uint16_t>(n.value);
      }
      run_convert(convert);
    } else if (*encode_command) {
      encode.habits = habits;
      if (*encode_output_option) encode.output = encode_output;
      if (*encode_dir_option) encode.output_dir = encode_output_dir;
      if (!*width_option) encode.size.width.reset();
      if (!*height_option) encode.size.height.reset();
      if (*pad_option && !(*width_option && *height_option))
        throw Failure("--pad needs both --width and --height", kExitUsage);
      encode.background = background == "black" ? zorvek::pictures::Background::black : zorvek::pictures::Background::white;
      encode.orientation = !no_orientation;
      if (*header_option) encode.header = header;
      if (*work_option) encode.work = work;
      encode.ink.dither = dither_named(dither);
      if (*threshold_option) {
        if (*dither_option && encode.ink.dither != Dither::none)
          throw Failure("--threshold applies only with --dither none", kExitUsage);
        encode.ink.dither = Dither::none;
      }
      if (!run_encode(encode)) return kExitFailure;
    } else if (*render_command) {
      render.habits = habits;
      if (*render_output_option) render.output = render_output;
      if (*render_dir_option) render.output_dir = render_output_dir;
      render.form = form_named(render_form);
      if (*format_option) render.format = render_format == "png" ? PictureFormat::png : PictureFormat::pbm;
      if (!run_render(render)) return kExitFailure;
    } else {
      info.habits = habits;
      info.form = form_named(info_form);
      const bool all = run_info(info, stdout);
      if (std::fflush(stdout) != 0) throw Failure("standard output: cannot write");
      if (!all) return kExitFailure;
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
    return failure.exit_code();
  } catch (const zorvek::pictures::PictureError& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zorvek-bitmap: out of memory\n");
    return kExitFailure;
  }
  return 0;
}
