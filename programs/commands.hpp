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

#include "pictures/dither.hpp"
#include "pictures/pictures.hpp"

namespace zorvek::cli {

using pictures::Dither;
using pictures::Ink;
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
  std::string image;
  std::string output;
  bool packed = false;
  std::optional<std::string> header;  // default: the image's file name
  std::optional<std::string> work;    // where to keep the work file too
  Ink ink;
};

struct RenderOptions {
  Habits habits;
  std::string bitmap;
  std::string output;
  FormChoice form = FormChoice::automatic;
  unsigned scale = 1;
  std::optional<PictureFormat> format;  // default: by the output's extension; PNG for "-"
};

struct InfoOptions {
  Habits habits;
  std::vector<std::string> bitmaps;
  FormChoice form = FormChoice::automatic;
};

void run_convert(const ConvertOptions& options);
void run_encode(const EncodeOptions& options);
void run_render(const RenderOptions& options);
// Reports on each file in turn; a file that cannot be read is a message on
// stderr, and the others are still reported. Returns whether all were read.
bool run_info(const InfoOptions& options, std::FILE* out);

}  // namespace zorvek::cli
