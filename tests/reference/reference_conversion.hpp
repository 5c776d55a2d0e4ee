// SPDX-License-Identifier: MIT
// A plain, byte-at-a-time model of the conversion, written from the format's
// description and nothing else: the fast code is checked against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorvek::reference {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t nibble(std::uint8_t c);

// The decoded image bytes of the work file's image text, through the
// two-byte pair buffer that starts out holding second_size little-endian.
Bytes decode_image_text(const Bytes& text, std::uint16_t second_size);

// Records of a whole image, runs longer than 65535 cut into 65535s first.
Bytes pack(const Bytes& image);

// The image bytes of a packed body read record by record, or nothing when
// the records do not cover exactly count bytes (cut short, a run of length 0,
// past count, or bytes left over).
std::optional<Bytes> unpack(const Bytes& records, std::size_t count);

// The whole bitmap file for a work file's bytes.
Bytes bitmap_file(const Bytes& work, std::uint16_t first_size, std::uint16_t second_size, bool packed);

}  // namespace zorvek::reference
