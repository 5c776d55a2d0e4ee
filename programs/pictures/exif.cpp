// SPDX-License-Identifier: MIT
// The camera's orientation from an EXIF block, with libexif, for every
// format that carries one (JPEG's APP1, PNG's eXIf, WebP's EXIF chunk).
#include <libexif/exif-data.h>

#include <cstring>
#include <limits>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {

unsigned exif_orientation(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // libexif finds the block by the header JPEG puts before it.
  std::vector<std::uint8_t> with_header;
  if (size < sizeof kHeader || std::memcmp(data, kHeader, sizeof kHeader) != 0) {
    with_header.assign(kHeader, kHeader + sizeof kHeader);
    with_header.insert(with_header.end(), data, data + size);
    data = with_header.data();
    size = with_header.size();
  }
  if (size > std::numeric_limits<unsigned>::max()) return 1;
  ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned>(size));
  if (exif == nullptr) return 1;
  unsigned orientation = 1;
  ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
      entry->size >= 2)
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  exif_data_unref(exif);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace zorvek::pictures
