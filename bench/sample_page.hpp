// SPDX-License-Identifier: MIT
// A realistic scanned page as a 1-bit image, made row by row from a seed:
// blank paper (0x00), bands of text-like noise, solid black bars (0xFF). The
// benchmarks run on it because the packer's speed depends on how runs and
// literals alternate, which random bytes or a blank page would not show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zorvek::bench {

// The two size values of an image whose image text is about text_bytes long:
// rows of at least 1024 bytes, never more than 65535 rows.
struct PageSizes {
  std::uint16_t first_size = 0;   // pixels per row, a multiple of 8
  std::uint16_t second_size = 0;  // rows
  std::size_t row_bytes() const { return first_size / 8u; }
  std::uint64_t image_bytes() const { return std::uint64_t{row_bytes()} * second_size; }
};
PageSizes page_sizes_for_text(std::uint64_t text_bytes);

class SamplePage {
 public:
  SamplePage(std::size_t row_bytes, std::uint32_t seed);

  // Fills row_bytes bytes with the next row of the page.
  void next_row(std::uint8_t* row);

 private:
  enum class Band { paper, text, bar };
  struct Word {
    std::size_t start;
    std::size_t length;
  };
  void start_band();
  void text_row(std::uint8_t* row);

  std::size_t row_bytes_;
  std::mt19937 random_;
  Band band_ = Band::paper;
  std::uint32_t rows_left_ = 0;
  std::uint32_t band_row_ = 0;
  std::uint32_t band_height_ = 0;
  std::size_t left_margin_ = 0;
  std::size_t right_margin_ = 0;
  std::vector<Word> words_;
};

// The whole image of the given sizes, for in-memory benchmarks.
std::vector<std::uint8_t> sample_image(const PageSizes& sizes, std::uint32_t seed);


// Writes a work file of the page: a header line, then the image text.
// Returns false when the file cannot be written.
bool write_sample_work_file(const std::string& path, const PageSizes& sizes, std::uint32_t seed);

}  // namespace zorvek::bench
