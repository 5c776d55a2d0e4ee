// SPDX-License-Identifier: MIT
#include "reference/reference_conversion.hpp"

namespace zorvek::reference {

// Builds a bitmap file from a work file's bytes, one byte at a time. bitmap_file copies the line
// through the first LF, adds 0xFD and both sizes little-endian, then appends the decoded text,
// which the packed form first fits to the image size and packs. Only 0x00 and 0xFF start run
// records; other bytes stand for themselves, and unpack reads such records back. Characters count
// as hex digits if 0-9 or A-F, otherwise by their low four bits, so 'a' (0x61) gives 1.
std::uint8_t nibble(std::uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - 0x30);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 0x37);
  return c & 0x0F;
}

namespace {
bool is_digit(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Needs a length from 1 to 65535. A 0 in the length byte announces the two-byte form, so 300 zeros
// become 00 00 2C 01.
void put_run(Bytes& out, std::uint8_t v, std::size_t length) {
  out.push_back(v);
  if (length <= 255) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
  }
}
}  // namespace

Bytes decode_image_text(const Bytes& text, std::uint16_t second_size) {
  std::uint8_t buffer[2] = {static_cast<std::uint8_t>(second_size & 0xFF),
                            static_cast<std::uint8_t>(second_size >> 8)};
  Bytes out;
  std::size_t i = 0;
  while (i < text.size()) {
    buffer[0] = text[i++];
    if (i < text.size()) {
      buffer[1] = text[i++];
      out.push_back(static_cast<std::uint8_t>(nibble(buffer[0]) | (nibble(buffer[1]) << 4)));
      if (is_digit(buffer[1])) buffer[1] = nibble(buffer[1]);
    } else {
      // An odd last character takes its high half from the previous pair's second one: "123" gives
      // 0x21, 0x23. With a single character, that half comes from second_size's high byte.
      out.push_back(static_cast<std::uint8_t>(nibble(buffer[0]) | (nibble(buffer[1]) << 4)));
    }
  }
  return out;
}

Bytes pack(const Bytes& image) {
  Bytes out;
  std::size_t p = 0;
  while (p < image.size()) {
    const std::uint8_t v = image[p];
    if (v != 0x00 && v != 0xFF) {
      out.push_back(v);
      ++p;
      continue;
    }
    std::size_t length = 1;
    while (p + length < image.size() && image[p + length] == v) ++length;
    p += length;
    // Strictly greater, so a run of exactly 131070 ends as two full records and never leaves a
    // remainder of 0.
    for (; length > 65535; length -= 65535) put_run(out, v, 65535);
    put_run(out, v, length);
  }
  return out;
}

std::optional<Bytes> unpack(const Bytes& records, std::size_t count) {
  Bytes image;
  std::size_t i = 0;
  while (image.size() < count) {
    if (i >= records.size()) return std::nullopt;
    const std::uint8_t v = records[i++];
    if (v != 0x00 && v != 0xFF) {
      image.push_back(v);
      continue;
    }
    if (i >= records.size()) return std::nullopt;
    std::size_t length = records[i++];
    if (length == 0) {
      if (i + 2 > records.size()) return std::nullopt;
      length = std::size_t{records[i]} | std::size_t{records[i + 1]} << 8;
      i += 2;
      if (length == 0) return std::nullopt;
    }
    // The subtraction cannot wrap, because the loop runs only while the image is shorter than
    // count.
    if (length > count - image.size()) return std::nullopt;
    image.insert(image.end(), length, v);
  }
  if (i != records.size()) return std::nullopt;
  return image;
}

Bytes bitmap_file(const Bytes& work, std::uint16_t first_size, std::uint16_t second_size, bool packed) {
  Bytes out;
  std::size_t i = 0;
  while (i < work.size()) {
    out.push_back(work[i]);
    if (work[i++] == '\n') break;
  }
  for (std::uint8_t b : {std::uint8_t{0xFD}, static_cast<std::uint8_t>(first_size & 0xFF),
                         static_cast<std::uint8_t>(first_size >> 8), static_cast<std::uint8_t>(second_size & 0xFF),
                         static_cast<std::uint8_t>(second_size >> 8)})
    out.push_back(b);
  Bytes image = decode_image_text(Bytes(work.begin() + static_cast<std::ptrdiff_t>(i), work.end()), second_size);
  if (packed) {
    // Cuts or zero-fills the image before packing; the division rounds down, so 10 by 10 pixels
    // give 12 bytes.
    image.resize(static_cast<std::size_t>(first_size) * second_size / 8, 0x00);
    image = pack(image);
  }
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace zorvek::reference
