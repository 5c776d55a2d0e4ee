// SPDX-License-Identifier: MIT
// The result codes in words: one sentence per code of ZorvekBitmapCommon.h,
// in one table, for the exported zorvek_bitmap_result_text and the tool.
#pragma once

#include <cstdint>

namespace zorvek::io {

// Static English text, never null: "unknown result code" for a code that is
// not one of ours.
const char* result_text(std::int32_t code) noexcept;

}  // namespace zorvek::io
