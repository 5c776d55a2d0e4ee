// SPDX-License-Identifier: MIT
// Deliberately naive: no blocks, no tables, no scanning ahead.
#include "byte_at_a_time.hpp"

#include <cstdio>
#include <new>
#include <vector>

namespace zorvek::bench {
namespace {

// Turns a work file into a bitmap file one character at a time. The header line is copied, the
// byte 0xFD and the two sizes follow, low byte first, and then decode_body joins the remaining
// characters in pairs and hands each byte to a sink. The plain sink writes it at once. The packed
// sink fills an image of fixed size, which is then scanned for runs that put_run records.
std::uint8_t nibble(int c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return static_cast<std::uint8_t>(c & 0x0F);
}

bool is_digit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Up to 255 the length takes one byte; above that a zero byte and two length bytes, low first, so
// 300 gives value, 00, 2C, 01. The length must be at least 1, because a zero there announces the
// long form.
void put_run(std::FILE* out, std::uint8_t value, std::uint64_t length) {
  for (; length > 65535; length -= 65535) put_run(out, value, 65535);
  std::fputc(value, out);
  if (length <= 255) {
    std::fputc(static_cast<int>(length), out);
  } else {
    std::fputc(0x00, out);
    std::fputc(static_cast<int>(length & 0xFF), out);
    std::fputc(static_cast<int>(length >> 8), out);
  }
}

// The pair buffer starts out holding second_size as the header left it; a
// lone last character keeps the second position of the pair before it.
template <typename Sink>
void decode_body(std::FILE* work, std::uint16_t second_size, Sink sink) {
  int buffer[2] = {second_size & 0xFF, second_size >> 8};
  for (int c = std::fgetc(work); c != EOF; c = std::fgetc(work)) {
    buffer[0] = c;
    const int second = std::fgetc(work);
    if (second != EOF) buffer[1] = is_digit(second) ? nibble(second) : second;
    // The first character is the low half, so "1A" gives 0xA1.
    sink(static_cast<std::uint8_t>(nibble(buffer[0]) | (nibble(buffer[1]) << 4)));
    if (second == EOF) break;
  }
}

}  // namespace

bool convert_byte_at_a_time(const char* work_path, const char* bitmap_path, std::uint16_t first_size,
                            std::uint16_t second_size, bool packed) {
  std::FILE* work = std::fopen(work_path, "rb");
  if (work == nullptr) return false;
  std::FILE* bitmap = std::fopen(bitmap_path, "wb");
  if (bitmap == nullptr) {
    std::fclose(work);
    return false;
  }
  for (int c = std::fgetc(work); c != EOF; c = std::fgetc(work)) {
    std::fputc(c, bitmap);
    if (c == '\n') break;
  }
  for (int b : {0xFD, first_size & 0xFF, first_size >> 8, second_size & 0xFF, second_size >> 8}) std::fputc(b, bitmap);

  bool done = true;
  if (!packed) {
    decode_body(work, second_size, [&](std::uint8_t b) { std::fputc(b, bitmap); });
  } else {
    // Widened before multiplying, since 65535 x 65535 does not fit an int. The division drops a
    // partial last byte.
    const auto count = static_cast<std::size_t>(std::uint64_t{first_size} * second_size / 8);
    std::vector<std::uint8_t> image;
    try {
      // A short body leaves zeros at the end, which are packed like any others; bytes beyond count
      // are dropped.
      image.assign(count, 0x00);
    } catch (const std::bad_alloc&) {
      done = false;
    }
    if (done) {
      std::size_t filled = 0;
      decode_body(work, second_size, [&](std::uint8_t b) {
        if (filled < count) image[filled++] = b;
      });
      // Only 00 and FF become runs, even single ones: 00 00 00 12 FF is written as 00 03 12 FF 01.
      for (std::size_t p = 0; p < count;) {
        const std::uint8_t v = image[p];
        if (v != 0x00 && v != 0xFF) {
          std::fputc(v, bitmap);
          ++p;
          continue;
        }
        std::size_t length = 1;
        while (p + length < count && image[p + length] == v) ++length;
        put_run(bitmap, v, length);
        p += length;
      }
    }
  }
  // Closing flushes the last buffered bytes, so its result counts towards success.
  const bool closed = std::fclose(bitmap) == 0;
  std::fclose(work);
  return done && closed;
}

}  // namespace zorvek::bench
