// SPDX-License-Identifier: MIT
// The sample page: bands chosen at random, text rows coherent within a line
// the way glyphs are, so that runs and literals alternate as on a real scan.
#include "sample_page.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/hex_pair.hpp"

namespace zorvek::bench {

PageSizes page_sizes_for_text(std::uint64_t text_bytes) {
  const std::uint64_t image_bytes = std::max<std::uint64_t>(text_bytes / 2, 1024);
  std::uint64_t row_bytes = std::max<std::uint64_t>(1024, (image_bytes + 65534) / 65535);
  row_bytes = std::min<std::uint64_t>((row_bytes + 7) / 8 * 8, 8184);
  const std::uint64_t rows = std::min<std::uint64_t>(65535, std::max<std::uint64_t>(1, image_bytes / row_bytes));
  return {static_cast<std::uint16_t>(row_bytes * 8), static_cast<std::uint16_t>(rows)};
}

SamplePage::SamplePage(std::size_t row_bytes, std::uint32_t seed) : row_bytes_(row_bytes), random_(seed) {}

void SamplePage::start_band() {
  auto between = [this](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random_);
  };
  band_row_ = 0;
  if (band_ != Band::paper) {
    band_ = Band::paper;
    // Now and then a wide blank area: a run longer than one record holds.
    band_height_ = between(0, 11) == 0 ? between(100, 600) : between(4, 40);
  } else {
    band_ = between(0, 4) == 0 ? Band::bar : Band::text;
    band_height_ = band_ == Band::bar ? between(3, 12) : between(18, 30);
    left_margin_ = row_bytes_ / 10 + between(0, 8);
    right_margin_ = row_bytes_ / 10 + between(0, 40);
    // Each text line has its own words: their columns stay put while the
    // rows of the line pass through them.
    words_.clear();
    for (std::size_t x = left_margin_; x + right_margin_ < row_bytes_;) {
      const std::size_t length = std::min<std::size_t>(between(2, 12), row_bytes_ - right_margin_ - x);
      words_.push_back({x, length});
      x += length + between(1, 3);
    }
  }
  rows_left_ = band_height_;
}

void SamplePage::text_row(std::uint8_t* row) {
  // Ascenders and descenders: the first and last rows of a line are sparse.
  const bool edge = band_row_ < 3 || band_row_ + 4 > band_height_;
  std::uniform_int_distribution<unsigned> percent(0, 99);
  std::uniform_int_distribution<unsigned> stroke(1, 254);
  for (const Word& word : words_) {
    for (std::size_t x = word.start; x < word.start + word.length; ++x) {
      const unsigned p = percent(random_);
      if (edge ? p < 85 : p < 25)
        row[x] = 0x00;
      else if (p >= 95)
        row[x] = 0xFF;
      else
        row[x] = static_cast<std::uint8_t>(stroke(random_));
    }
  }
}

void SamplePage::next_row(std::uint8_t* row) {
  if (rows_left_ == 0) start_band();
  std::fill(row, row + row_bytes_, std::uint8_t{0x00});
  if (band_ == Band::bar)
    std::fill(row + left_margin_, row + row_bytes_ - right_margin_, std::uint8_t{0xFF});
  else if (band_ == Band::text)
    text_row(row);
  --rows_left_;
  ++band_row_;
}

std::vector<std::uint8_t> sample_image(const PageSizes& sizes, std::uint32_t seed) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(sizes.image_bytes()));
  SamplePage page(sizes.row_bytes(), seed);
  for (std::size_t row = 0; row < sizes.second_size; ++row) page.next_row(image.data() + row * sizes.row_bytes());
  return image;
}

bool write_sample_work_file(const std::string& path, const PageSizes& sizes, std::uint32_t seed) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::string header = "ZorvekBitmap sample page " + std::to_string(sizes.first_size) + "x" +
                             std::to_string(sizes.second_size) + "\n";
  std::fwrite(header.data(), 1, header.size(), file);
  const std::size_t row_bytes = sizes.row_bytes();
  auto row = std::make_unique<std::uint8_t[]>(row_bytes);
  auto text = std::make_unique<std::uint8_t[]>(2 * row_bytes);
  SamplePage page(row_bytes, seed);
  for (std::size_t r = 0; r < sizes.second_size; ++r) {
    page.next_row(row.get());
    core::encode_image_text({row.get(), row_bytes}, text.get());
    std::fwrite(text.get(), 1, 2 * row_bytes, file);
  }
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace zorvek::bench
