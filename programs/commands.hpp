// SPDX-License-Identifier: MIT
// The four subcommands, as functions of their parsed options. Each returns
// normally on success and throws Failure otherwise; data goes to the output
// files or to stdout, warnings to stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "pictures.hpp"

namespace zorvek::cli {

enum class FormChoice { plain, packed, automatic };

struct ConvertOptions {
  std::string work;
  std::string output;
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  bool packed = false;
};

struct EncodeOptions {
  std::string image;
  std::string output;
  bool packed = false;
  std::optional<std::string> header;  // default: the image's file name
  std::optional<std::string> work;    // where to keep the work file too
  Ink ink;
};

struct RenderOptions {
  std::string bitmap;
  std::string output;
  FormChoice form = FormChoice::automatic;
  unsigned scale = 1;
  std::optional<PictureFormat> format;  // default: by the output's extension
};

struct InfoOptions {
  std::string bitmap;
  FormChoice form = FormChoice::automatic;
};

void run_convert(const ConvertOptions& options);
void run_encode(const EncodeOptions& options);
void run_render(const RenderOptions& options);
void run_info(const InfoOptions& options, std::FILE* out);

}  // namespace zorvek::cli
