// SPDX-License-Identifier: MIT
// Telling picture formats apart, and the size rule they share.
#include "pictures.hpp"

#include <cstring>

#include "failure.hpp"

namespace zorvek::cli {

// The sizes are taken as 64 bits, so a value too wide for the readers' 32-bit fields can be
// refused before it is narrowed.
void check_dimensions(std::uint64_t width, std::uint64_t height, const std::string& name) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width > kMaxDimension || height > kMaxDimension)
    throw Failure(name + ": the image is " + size + " pixels; a bitmap holds at most 65535 in each dimension");
  // Tested after the upper limit, so 70000 x 0 is reported as too large, not as empty.
  if (width == 0 || height == 0) throw Failure(name + ": the image is " + size + " pixels: it has no pixels");
}

BitImage read_picture(std::span<const std::uint8_t> file, const std::string& name, const Ink& ink) {
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length test comes first to keep memcmp inside the span; a shorter file can still be
  // netpbm.
  if (file.size() >= sizeof kPngSignature && std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0)
    return read_png(file, name, ink);
  // P1 to P6 pass on two bytes alone; P7 falls through to the failure.
  if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') return read_netpbm(file, name, ink);
  throw Failure(name + ": not an image: neither PNG nor netpbm (PBM, PGM, PPM)");
}

void write_picture(const BitImage& image, PictureFormat format, unsigned scale, std::FILE* out,
                   const std::string& name) {
  // Any value but png is written as PBM, so a new format needs its own branch.
  if (format == PictureFormat::png)
    write_png(image, scale, out, name);
  else
    write_pbm(image, scale, out);
}

}  // namespace zorvek::cli
