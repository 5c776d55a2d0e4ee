// SPDX-License-Identifier: MIT
// Deep TIFF samples, a strip or a row of tiles at a time: the band is as
// tall as a strip or a tile and held as decoded, every plane of it.
#include "pictures/tiff_samples.hpp"

#include <algorithm>
#include <cstring>

namespace zorvek::pictures {
namespace {

// Zero marks a colour kind not handled here, and reads() refuses a picture on it. Separated inks
// other than CMYK give zero even when there are four of them.
unsigned colour_channels(unsigned photometric, unsigned inkset) {
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) return 1;
  if (photometric == PHOTOMETRIC_RGB) return 3;
  if (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK) return 4;
  return 0;
}

}  // namespace

// Has to be true before a TiffSamples is made: the constructor fetches the same tags again and
// relies on the bit depth, format and channel count accepted here.
bool TiffSamples::reads(TIFF* tiff) {
  std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, samples = 1, photometric = 0, inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkset);
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 0) return false;
  const unsigned channels = colour_channels(photometric, inkset);
  // More samples than channels is fine, since the rest are extras such as alpha; with fewer,
  // sample() would read past the end of a pixel.
  if (channels == 0 || samples < channels) return false;
  // CMYK is taken as integers only, so 32-bit floating-point CMYK is refused, while grey and RGB
  // may be either.
  if (channels == 4) return format == SAMPLEFORMAT_UINT && (bits == 16 || bits == 32);
  return bits == 32 && (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_IEEEFP);
}

TiffSamples::TiffSamples(TIFF* tiff, std::uint32_t width, std::uint32_t height, std::uint8_t ground,
                         const ReadOptions& options, const std::string& name,
                         std::function<void(const std::string& what)> fail)
    : tiff_(tiff), width_(width), height_(height), ground_(ground), fail_(std::move(fail)) {
  std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, samples = 1, photometric = 0, inkset = INKSET_CMYK,
                planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkset);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  bits_ = bits;
  format_ = format;
  samples_ = samples;
  photometric_ = photometric;
  channels_ = colour_channels(photometric, inkset);
  // With a single sample both layouts are the same bytes, so it is treated as contiguous.
  planar_ = planar == PLANARCONFIG_SEPARATE && samples > 1;
  // The first extra sample, when it says it is alpha.
  std::uint16_t extras = 0;
  std::uint16_t* kinds = nullptr;
  // The test on the count ensures that sample channels_, where read_row looks for alpha, exists in
  // each pixel. The kinds array belongs to libtiff and is not freed here.
  if (samples_ > channels_ && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) != 0 && extras > 0) {
    alpha_ = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
    associated_ = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  tiled_ = TIFFIsTiled(tiff) != 0;
  std::uint32_t band = 0;
  if (tiled_) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width_);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
    // fail_ must not return: a tile width of zero would keep the loop over x in load_band from
    // ever advancing.
    if (tile_width_ == 0 || band == 0) fail_("its tiles have no size");
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
  }
  // A file without the rows-per-strip tag gets libtiff's huge default, cut here to the picture's
  // height; so is a tile taller than the picture.
  band_ = std::clamp<std::uint32_t>(band, 1, height_);
  const unsigned in_plane = planar_ ? 1 : samples_;
  // A row 100 pixels wide of 32-bit RGB takes 1200 bytes when contiguous, and 400 in each of three
  // planes when planar.
  row_bytes_ = std::size_t{width_} * in_plane * (bits_ / 8);
  const std::uint64_t planes = planar_ ? samples_ : 1;
  const std::uint64_t tile_bytes = tiled_ ? static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFTileSize(tiff), 0)) : 0;
  // Checked before the two buffers are allocated, so that a picture over the limit is refused
  // without taking the memory.
  check_held(planes * band_ * row_bytes_ + tile_bytes, options, name);
  rows_.resize(static_cast<std::size_t>(planes * band_ * row_bytes_));
  tile_.resize(static_cast<std::size_t>(tile_bytes));
}

// y0 must be the first row of a strip or row of tiles, which holds because read_row advances a row
// at a time. The last band may be shorter: 100 rows in bands of 32 leave 4 for y0 = 96.
void TiffSamples::load_band(std::uint32_t y0) {
  const std::uint32_t rows = std::min(band_, height_ - y0);
  const unsigned planes = planar_ ? samples_ : 1;
  // Planes are spaced by the full band_ even when the last band has fewer rows, because sample()
  // finds plane c at that same distance.
  const std::size_t plane_bytes = std::size_t{band_} * row_bytes_;
  for (unsigned p = 0; p < planes; ++p) {
    std::uint8_t* plane = rows_.data() + p * plane_bytes;
    if (!tiled_) {
      const std::size_t want = std::size_t{rows} * row_bytes_;
      const tmsize_t got = TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, y0, static_cast<std::uint16_t>(p)), plane,
                                                static_cast<tmsize_t>(want));
      if (got < 0) fail_("");
      if (static_cast<std::size_t>(got) < want) fail_("a strip holds fewer rows than the image needs");
      continue;
    }
    const std::size_t tile_row = static_cast<std::size_t>(std::max<tmsize_t>(TIFFTileRowSize(tiff_), 0));
    const std::size_t pixel = row_bytes_ / width_;
    for (std::uint32_t x = 0; x < width_; x += tile_width_) {
      const tmsize_t got = TIFFReadEncodedTile(tiff_, TIFFComputeTile(tiff_, x, y0, 0, static_cast<std::uint16_t>(p)),
                                               tile_.data(), static_cast<tmsize_t>(tile_.size()));
      if (got < 0) fail_("");
      // Tiles are padded past the right edge: at width 100 with tiles of 64, the second gives only
      // 36 pixels.
      const std::size_t across = std::min<std::size_t>(tile_width_, width_ - x) * pixel;
      // The last row needed may stop after its visible pixels, so only the rows before it count at
      // full tile width.
      if (tile_row < across || static_cast<std::size_t>(got) < (rows - 1) * tile_row + across)
        fail_("a tile holds fewer pixels than it should");
      for (std::uint32_t r = 0; r < rows; ++r)
        std::memcpy(plane + r * row_bytes_ + x * pixel, tile_.data() + r * tile_row, across);
    }
  }
  band_start_ = y0;
  band_rows_ = rows;
}

// row_start points into the first plane; for planar data the offset to plane c is added here. c
// may equal channels_, which is the alpha sample.
std::uint8_t TiffSamples::sample(const std::uint8_t* row_start, std::uint32_t x, unsigned c) const noexcept {
  const std::size_t bytes = bits_ / 8;
  const std::uint8_t* p = planar_ ? row_start + c * band_ * row_bytes_ + x * bytes
                                  : row_start + (std::size_t{x} * samples_ + c) * bytes;
  if (bits_ == 16) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
    return static_cast<std::uint8_t>((v * 255U + 32767U) / 65535U);
  }
  if (format_ == SAMPLEFORMAT_IEEEFP) {
    float f;
    std::memcpy(&f, p, 4);
    if (!(f > 0.0F)) return 0;  // NaN too
    // Values of 1 and above, infinity included, are settled before the cast, which is undefined
    // for a float out of range. 0.5 gives 128.
    return f >= 1.0F ? 255 : static_cast<std::uint8_t>(f * 255.0F + 0.5F);
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  // The product needs up to 40 bits, hence the widening before it.
  return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + 2147483647U) / 4294967295U);
}

// Call at most height_ times, as load_band counts on y0 being below the height.
void TiffSamples::read_row(std::uint8_t* levels) {
  if (y_ >= band_start_ + band_rows_ || band_rows_ == 0) load_band(y_);
  const std::uint8_t* row = rows_.data() + (y_ - band_start_) * row_bytes_;
  for (std::uint32_t x = 0; x < width_; ++x) {
    std::uint8_t level;
    if (channels_ == 1) {
      level = sample(row, x, 0);
      if (photometric_ == PHOTOMETRIC_MINISWHITE) level = static_cast<std::uint8_t>(255 - level);
    } else if (channels_ == 3) {
      level = grey_level(sample(row, x, 0), sample(row, x, 1), sample(row, x, 2));
    } else {
      // Ink samples grow with the amount of ink, so each is turned round to suit a function that
      // takes inverted CMYK.
      level = grey_of_inverted_cmyk(static_cast<std::uint8_t>(255 - sample(row, x, 0)),
                                    static_cast<std::uint8_t>(255 - sample(row, x, 1)),
                                    static_cast<std::uint8_t>(255 - sample(row, x, 2)),
                                    static_cast<std::uint8_t>(255 - sample(row, x, 3)));
    }
    if (alpha_) {
      const std::uint8_t alpha = sample(row, x, channels_);
      // Associated alpha is already multiplied into the colour, so it must not be applied to the
      // level a second time.
      level = associated_ ? premultiplied_over(level, alpha, ground_) : over(level, alpha, ground_);
    }
    levels[x] = level;
  }
  ++y_;
}

}  // namespace zorvek::pictures
