// SPDX-License-Identifier: MIT
// The one table of drawing cases that every client is held to: pixels in
// each layout (tight, padded and bottom-up rows, transparency, odd sizes)
// under option sets that reach every method, the scaling, the turns and the
// tone. The library's bytes for each are recorded as digests
// (drawing_digests.inc) that the Linux build and both DLLs under Wine must
// give; the tool, the C++ header and Python are held to the library's bytes
// on Linux.
#pragma once

#include <ZorvekBitmapReentrant.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvek::testing {

struct PixelCase {
  const char* name;
  int32_t layout;  // ZORVEK_BITMAP_PIXELS_*
  int32_t width, height;
  enum Rows { tight, padded, bottom_up, unpadded_bits } rows;
};

inline const std::vector<PixelCase>& pixel_cases() {
  static const std::vector<PixelCase> cases = {
      {"grey-37x23", ZORVEK_BITMAP_PIXELS_GREY, 37, 23, PixelCase::tight},
      {"grey-padded-41x19", ZORVEK_BITMAP_PIXELS_GREY, 41, 19, PixelCase::padded},
      {"grey-1x1", ZORVEK_BITMAP_PIXELS_GREY, 1, 1, PixelCase::tight},
      {"grey-alpha-29x17", ZORVEK_BITMAP_PIXELS_GREY_ALPHA, 29, 17, PixelCase::tight},
      {"rgb-100x61", ZORVEK_BITMAP_PIXELS_RGB, 100, 61, PixelCase::tight},
      {"rgba-37x23", ZORVEK_BITMAP_PIXELS_RGBA, 37, 23, PixelCase::tight},
      {"rgba-bottom-up-33x21", ZORVEK_BITMAP_PIXELS_RGBA, 33, 21, PixelCase::bottom_up},
      {"rgbx-31x9", ZORVEK_BITMAP_PIXELS_RGBX, 31, 9, PixelCase::padded},
      {"bgr-27x14", ZORVEK_BITMAP_PIXELS_BGR, 27, 14, PixelCase::padded},
      {"bgra-bottom-up-25x13", ZORVEK_BITMAP_PIXELS_BGRA, 25, 13, PixelCase::bottom_up},
      {"bgrx-dib-45x20", ZORVEK_BITMAP_PIXELS_BGRX, 45, 20, PixelCase::bottom_up},
      {"bits-13x7", ZORVEK_BITMAP_PIXELS_BITS, 13, 7, PixelCase::unpadded_bits},
      {"bits-padded-19x11", ZORVEK_BITMAP_PIXELS_BITS, 19, 11, PixelCase::padded},
  };
  return cases;
}

// Option sets as the options text has them; the tool takes each whole as
// encode --options.
inline const std::vector<std::string>& option_cases() {
  static const std::vector<std::string> cases = {
      "",
      "dither=atkinson serpentine",
      "dither=jarvis strength=60",
      "dither=stucki",
      "dither=burkes serpentine",
      "dither=sierra",
      "dither=sierra-2",
      "dither=sierra-lite",
      "dither=ordered",
      "dither=bayer2",
      "dither=bayer4",
      "dither=bayer16",
      "dither=halftone cell=8",
      "dither=blue-noise",
      "threshold=100",
      "threshold=auto",
      "threshold=90 dither=floyd-steinberg",
      "threshold=local=7",
      "normalize",
      "levels=20:200 brightness=+20 contrast=-30",
      "gamma=1.8 dither=none",
      "gamma=0.45",
      "linear",
      "dot-gain=20",
      "width=23",
      "height=17 dot-aspect=1:2",
      "width=40 height=40 pad background=black",
      "rotate=90",
      "rotate=270 flip=vertical",
      "flip=horizontal invert",
      "width=61 rotate=180 gamma=2.2 dither=atkinson",
      "width=150 # scaled up\ndither=sierra",
      "form=packed",
  };
  return cases;
}

struct DrawingCase {
  const PixelCase* pixels;
  std::string options;
};

// Every option set on two pictures, every picture under a few option sets.
inline std::vector<DrawingCase> drawing_cases() {
  std::vector<DrawingCase> cases;
  const auto& pictures = pixel_cases();
  for (const std::string& options : option_cases()) {
    cases.push_back({&pictures[0], options});   // grey, tight
    cases.push_back({&pictures[6], options});   // RGBA, bottom-up
  }
  for (const PixelCase& picture : pictures)
    for (const char* options : {"threshold=auto", "width=20 dither=atkinson", "background=black dither=ordered"}) {
      const bool twice = std::any_of(cases.begin(), cases.end(), [&](const DrawingCase& c) {
        return c.pixels == &picture && c.options == options;
      });
      if (!twice) cases.push_back({&picture, options});
    }
  return cases;
}

// A picture's pixels, made of integer arithmetic alone: a gradient across,
// a ramp down, noise, and for layouts with alpha, columns of transparent,
// opaque and partial pixels. rows: the buffer; top and stride as the C
// interface takes them.
struct PixelBuffer {
  std::vector<uint8_t> bytes;
  const uint8_t* top = nullptr;
  ptrdiff_t stride = 0;
};

inline unsigned pixel_size(int32_t layout) {
  switch (layout) {
    case ZORVEK_BITMAP_PIXELS_GREY: return 1;
    case ZORVEK_BITMAP_PIXELS_GREY_ALPHA: return 2;
    case ZORVEK_BITMAP_PIXELS_RGB:
    case ZORVEK_BITMAP_PIXELS_BGR: return 3;
    case ZORVEK_BITMAP_PIXELS_BITS: return 0;
    default: return 4;
  }
}

// The level of channel c (0 red or grey, 1 green, 2 blue, 3 alpha) at x, y.
inline uint8_t sample(int32_t width, int32_t height, int32_t x, int32_t y, unsigned c) {
  if (c == 3) {
    switch (x % 5) {
      case 0: return 0;
      case 1: return 255;
      default: return static_cast<uint8_t>((x * 37 + y * 11) & 255);
    }
  }
  const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761U ^ static_cast<uint32_t>(y) * 40503U ^ c * 97U) >> 27;
  const int32_t across = width > 1 ? x * 255 / (width - 1) : 128;
  const int32_t down = height > 1 ? y * 255 / (height - 1) : 128;
  const int32_t v = (across * (3 - static_cast<int32_t>(c)) + down * (1 + static_cast<int32_t>(c))) / 4 +
                    static_cast<int32_t>(noise) - 16;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline PixelBuffer make_pixels(const PixelCase& picture) {
  const int32_t w = picture.width, h = picture.height;
  const auto uw = static_cast<size_t>(w), uh = static_cast<size_t>(h);
  const bool bits = picture.layout == ZORVEK_BITMAP_PIXELS_BITS;
  const size_t row = bits ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * pixel_size(picture.layout);
  const size_t pitch = picture.rows == PixelCase::padded || picture.rows == PixelCase::bottom_up ? (row + 7) / 4 * 4 : row;
  PixelBuffer buffer;
  if (picture.rows == PixelCase::unpadded_bits) {
    buffer.bytes.assign((uw * uh + 7) / 8, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (sample(w, h, x, y, 0) < 128) {
          const size_t bit = static_cast<size_t>(y) * uw + static_cast<size_t>(x);
          buffer.bytes[bit / 8] = static_cast<uint8_t>(buffer.bytes[bit / 8] | (0x80U >> (bit % 8)));
        }
    buffer.top = buffer.bytes.data();
    buffer.stride = 0;
    return buffer;
  }
  // The padding bytes hold a pattern of their own, which no client may read.
  buffer.bytes.assign(pitch * uh, 0xA5);
  for (int32_t y = 0; y < h; ++y) {
    // Bottom-up: the top row is the last in memory.
    uint8_t* out = buffer.bytes.data() + pitch * static_cast<size_t>(picture.rows == PixelCase::bottom_up ? h - 1 - y : y);
    if (bits) {
      for (size_t i = 0; i < row; ++i) out[i] = 0;
      for (int32_t x = 0; x < w; ++x)
        if (sample(w, h, x, y, 0) < 128) out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80U >> static_cast<unsigned>(x % 8)));
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = out + static_cast<size_t>(x) * pixel_size(picture.layout);
      const uint8_t r = sample(w, h, x, y, 0), g = sample(w, h, x, y, 1), b = sample(w, h, x, y, 2),
                    a = sample(w, h, x, y, 3);
      switch (picture.layout) {
        case ZORVEK_BITMAP_PIXELS_GREY: p[0] = r; break;
        case ZORVEK_BITMAP_PIXELS_GREY_ALPHA: p[0] = r, p[1] = a; break;
        case ZORVEK_BITMAP_PIXELS_RGB: p[0] = r, p[1] = g, p[2] = b; break;
        case ZORVEK_BITMAP_PIXELS_RGBA: p[0] = r, p[1] = g, p[2] = b, p[3] = a; break;
        case ZORVEK_BITMAP_PIXELS_RGBX: p[0] = r, p[1] = g, p[2] = b, p[3] = 0; break;  // as GDI leaves it
        case ZORVEK_BITMAP_PIXELS_BGR: p[0] = b, p[1] = g, p[2] = r; break;
        case ZORVEK_BITMAP_PIXELS_BGRA: p[0] = b, p[1] = g, p[2] = r, p[3] = a; break;
        case ZORVEK_BITMAP_PIXELS_BGRX: p[0] = b, p[1] = g, p[2] = r, p[3] = 0; break;
        default: break;
      }
    }
  }
  buffer.stride = static_cast<ptrdiff_t>(pitch);
  buffer.top = buffer.bytes.data();
  if (picture.rows == PixelCase::bottom_up) {
    buffer.top = buffer.bytes.data() + pitch * static_cast<size_t>(h - 1);
    buffer.stride = -buffer.stride;
  }
  return buffer;
}

// The header every case's file carries.
inline const char* case_header() { return "drawing case"; }

// 64-bit FNV-1a: a digest to compare bytes across builds, not a guard.
inline uint64_t digest(const uint8_t* data, size_t n) {
  uint64_t h = 14695981039346656037ULL;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 1099511628211ULL;
  return h;
}

}  // namespace zorvek::testing
