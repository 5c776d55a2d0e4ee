// SPDX-License-Identifier: MIT
// The four subcommands, as functions of their parsed options. Each returns
// normally on success and throws Failure otherwise; data goes to the output
// files or to stdout, warnings and progress to stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "drawing/options.hpp"
#include "pictures/pictures.hpp"

namespace zorvek::cli {

using drawing::ThresholdChoice;
using pictures::PictureFormat;

enum class FormChoice { plain, packed, automatic };

// What every command shares.
struct Habits {
  bool force = false;     // replace existing files, write binary data to a terminal
  bool quiet = false;     // no warnings, no progress
  bool progress = false;  // show progress (stderr is a terminal)
};

struct ConvertOptions {
  Habits habits;
  std::string work;
  std::string output;
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  bool packed = false;
};

struct EncodeOptions {
  Habits habits;
  std::vector<std::string> images;
  std::optional<std::string> output;      // one image only; default: beside it, .zbm
  std::optional<std::string> output_dir;  // where the .zbm files go instead
  std::optional<std::string> header;  // default: the image's file name
  std::optional<std::string> work;    // where to keep the work file too (one image only)
  std::optional<std::string> preview;      // the picture as drawn, one image only (.png, .pbm)
  std::optional<std::string> preview_dir;  // where the previews go (.png), for any number
  unsigned scale = 1;                      // of the preview's pixels
  // The engine's options, --form among them (plain unless given), and
  // --max-memory, which bounds the picture's reading too.
  drawing::DrawingOptions drawing;
  bool orientation = true;
};

struct RenderOptions {
  Habits habits;
  std::vector<std::string> bitmaps;
  std::optional<std::string> output;      // one bitmap only; default: beside it, by --format
  std::optional<std::string> output_dir;
  FormChoice form = FormChoice::automatic;
  unsigned scale = 1;
  std::optional<PictureFormat> format;  // default: by the output's extension; PNG for "-"
};

struct InfoOptions {
  Habits habits;
  std::vector<std::string> bitmaps;
  FormChoice form = FormChoice::automatic;
  bool check = false;  // a verdict line a file
  bool json = false;   // one JSON array of an object a file
};

void run_convert(const ConvertOptions& options);
// Each input in turn: with one, a failure is thrown; with several, each
// failure is a line on stderr, the others still run, and a count closes.
// Returns whether all succeeded. Usage errors are thrown before any input.
bool run_encode(const EncodeOptions& options);
bool run_render(const RenderOptions& options);
// Reports on each file in turn; a file that cannot be read is a message on
// stderr, and the others are still reported. Returns whether all were read;
// with check or json, whether every file has an established form.
bool run_info(const InfoOptions& options, std::FILE* out);

}  // namespace zorvek::cli
