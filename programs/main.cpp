// SPDX-License-Identifier: MIT
// zorvek-bitmap: work files, bitmap files and pictures of them, on the
// command line. Arguments and messages live here; the formats live in the
// core, the same code the library runs.
#include <ZorvekBitmap.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <string>

#include "commands.hpp"
#include "failure.hpp"
#include "files.hpp"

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
of 8. --form auto takes a body as packed when its records expand to exactly
that many bytes and end at the end of the file, otherwise as plain.

"-" names standard input or output. Exit status: 0 success, 1 failure,
2 wrong usage.)";

FormChoice form_named(const std::string& name) {
  return name == "plain" ? FormChoice::plain : name == "packed" ? FormChoice::packed : FormChoice::automatic;
}

}  // namespace

int main(int argc, char** argv) {
  remove_temporary_files_on_signals();
  CLI::App app("Work files, bitmap files and pictures of them, with the conversion of the ZorvekBitmap library.",
               "zorvek-bitmap");
  app.footer(kConvention);
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);

  ConvertOptions convert;
  std::vector<int> sizes;
  auto* convert_command = app.add_subcommand("convert", "Convert a work file into a bitmap file, as the library does");
  convert_command->add_option("WORKFILE", convert.work, "Work file: a header line, then pairs of hex digits")->required();
  convert_command->add_option("-o,--output", convert.output, "Bitmap file to write")->required();
  convert_command->add_option("--size", sizes, "first_size and second_size, 0 to 65535 each")
      ->expected(2)
      ->check(CLI::Range(0, 65535))
      ->required();
  convert_command->add_flag("--packed", convert.packed, "Write the packed form (default: plain)");

  EncodeOptions encode;
  std::string header;
  std::string work;
  auto* encode_command = app.add_subcommand("encode", "Turn a PNG or netpbm image into a 1-bit bitmap file");
  encode_command->add_option("IMAGE", encode.image, "PNG (any colour type and depth) or PBM, PGM, PPM")->required();
  encode_command->add_option("-o,--output", encode.output, "Bitmap file to write")->required();
  encode_command->add_flag("--packed", encode.packed, "Write the packed form (default: plain)");
  auto* header_option = encode_command->add_option("--header", header, "Header line (default: the image's file name)");
  auto* work_option = encode_command->add_option("--work", work, "Also write the work file a host would write");
  encode_command
      ->add_option("--threshold", encode.ink.threshold,
                   "Grey levels (0-255, transparent parts over white) below this are black")
      ->check(CLI::Range(0, 256))
      ->capture_default_str();
  encode_command->add_flag("--invert", encode.ink.invert, "Swap black and white");

  RenderOptions render;
  std::string render_form = "auto";
  std::string render_format;
  auto* render_command = app.add_subcommand("render", "Draw a bitmap file as a PNG or PBM picture");
  render_command->add_option("BITMAP", render.bitmap, "Bitmap file")->required();
  render_command->add_option("-o,--output", render.output, "Picture to write, .png or .pbm")->required();
  render_command->add_option("--form", render_form, "Form of the body: plain, packed or auto")
      ->check(CLI::IsMember({"plain", "packed", "auto"}))
      ->capture_default_str();
  render_command->add_option("--scale", render.scale, "Draw each pixel as N x N, 1 to 64")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  auto* format_option =
      render_command->add_option("--format", render_format, "png or pbm (default: by the output's extension)")
          ->check(CLI::IsMember({"png", "pbm"}));

  InfoOptions info;
  std::string info_form = "auto";
  auto* info_command = app.add_subcommand("info", "Show what a bitmap file holds");
  info_command->add_option("BITMAP", info.bitmap, "Bitmap file")->required();
  info_command->add_option("--form", info_form, "Form of the body: plain, packed or auto")
      ->check(CLI::IsMember({"plain", "packed", "auto"}))
      ->capture_default_str();

  // The parser would only say that a subcommand is required.
  const auto is_command = [&](const char* word) {
    for (const CLI::App* command : app.get_subcommands({}))
      if (command->check_name(word)) return true;
    return false;
  };
  if (argc > 1 && argv[1][0] != '-' && !is_command(argv[1])) {
    std::fprintf(stderr, "zorvek-bitmap: unknown command '%s'; the commands are convert, encode, render and info\n",
                 argv[1]);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }

  try {
    if (*convert_command) {
      convert.first_size = static_cast<std::uint16_t>(sizes[0]);
      convert.second_size = static_cast<std::uint16_t>(sizes[1]);
      run_convert(convert);
    } else if (*encode_command) {
      if (*header_option) encode.header = header;
      if (*work_option) encode.work = work;
      run_encode(encode);
    } else if (*render_command) {
      render.form = form_named(render_form);
      if (*format_option) render.format = render_format == "png" ? PictureFormat::png : PictureFormat::pbm;
      run_render(render);
    } else {
      info.form = form_named(info_form);
      run_info(info, stdout);
      if (std::fflush(stdout) != 0) throw Failure("standard output: cannot write");
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
    return failure.exit_code();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zorvek-bitmap: out of memory\n");
    return kExitFailure;
  }
  return 0;
}
