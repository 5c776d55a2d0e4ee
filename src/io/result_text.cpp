// SPDX-License-Identifier: MIT
// The one table of the result codes' words. Every host that shows a code to
// a person takes its sentence from here (through zorvek_bitmap_result_text),
// so the words cannot drift apart from host to host.
#include "io/result_text.hpp"

#include <ZorvekBitmapCommon.h>

namespace zorvek::io {
namespace {

struct ResultText {
  std::int32_t code;
  const char* text;
};

// Short enough to follow a file name in a message; they say what happened,
// not what each interface left behind (each header says that).
constexpr ResultText kTexts[] = {
    {ZORVEK_BITMAP_OK, "done"},
    {ZORVEK_BITMAP_REMOVE_FAILED, "done, but the work file could not be removed"},
    {ZORVEK_BITMAP_WORK_OPEN_FAILED, "the work file cannot be opened"},
    {ZORVEK_BITMAP_BITMAP_OPEN_FAILED, "the bitmap file cannot be opened"},
    {ZORVEK_BITMAP_BITMAP_WRITE_FAILED, "writing or closing the bitmap file failed"},
    {ZORVEK_BITMAP_WORK_READ_FAILED, "reading or closing the work file failed"},
    {ZORVEK_BITMAP_NO_MEMORY, "out of memory"},
    {ZORVEK_BITMAP_OUTPUT_TOO_SMALL, "the output does not fit in the buffer given"},
    {ZORVEK_BITMAP_INVALID_ARGUMENT, "an argument is out of range or missing"},
    {ZORVEK_BITMAP_NOT_A_BITMAP, "not a bitmap file: no header with the marker and both sizes"},
    {ZORVEK_BITMAP_DAMAGED, "the body is damaged: it fits neither form, or not the form asked for"},
    {ZORVEK_BITMAP_AMBIGUOUS, "the body reads both as plain and as packed, with different images; ask for one form"},
    {ZORVEK_BITMAP_READ_FAILED, "reading the bitmap file failed"},
};

}  // namespace

const char* result_text(std::int32_t code) noexcept {
  for (const ResultText& entry : kTexts)
    if (entry.code == code) return entry.text;
  return "unknown result code";
}

}  // namespace zorvek::io
