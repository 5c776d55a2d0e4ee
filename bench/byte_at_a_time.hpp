// SPDX-License-Identifier: MIT
// The conversion as it reads most literally: one stream call per character
// and per written byte, and the packed form through an image buffer of the
// whole byte count. It is what the library's speed is compared with, and its
// output is what the library's output must equal.
#pragma once

#include <cstdint>

namespace zorvek::bench {

// Converts the work file into the bitmap file in the plain or packed form.
// Returns false when either file cannot be opened or the buffer allocated.
bool convert_byte_at_a_time(const char* work_path, const char* bitmap_path, std::uint16_t first_size,
                            std::uint16_t second_size, bool packed);

}  // namespace zorvek::bench
