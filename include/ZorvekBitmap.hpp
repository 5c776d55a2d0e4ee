// SPDX-License-Identifier: MIT
// ZorvekBitmap for C++: the reentrant interface (ZorvekBitmapReentrant.h)
// with its size pattern done inside, its result codes turned into one
// exception, and paths as std::filesystem::path. Header-only, C++17 or
// later; link ZorvekBitmapReentrant as for the C header (CMake:
// ZorvekBitmap::ZorvekBitmapReentrant; pkg-config: ZorvekBitmapReentrant).
//
// Threading: as the C functions, any number of threads at once. Every
// function allocates what it returns and throws std::bad_alloc when it
// cannot, and zorvek::bitmap::Error for every other failure.
//
// Paths: on Windows each path is handed to the library in UTF-8, which the
// library from 1.2.0 on opens through the wide-character calls, so that any
// name Windows can hold is reached; elsewhere the path's own bytes.
#ifndef ZORVEK_BITMAP_HPP
#define ZORVEK_BITMAP_HPP

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_span)
#include <span>
#endif

#include "ZorvekBitmapReentrant.h"

namespace zorvek::bitmap {

// The body's form; automatic establishes it from the body when reading.
enum class Form : std::int32_t {
  automatic = ZORVEK_BITMAP_FORM_AUTO,
  plain = ZORVEK_BITMAP_FORM_PLAIN,
  packed = ZORVEK_BITMAP_FORM_PACKED,
};

// A failed call: code() is the library's result code (ZorvekBitmapCommon.h),
// text() its sentence from zorvek_bitmap_result_text, and what() that
// sentence after the path concerned, when there is one; for a drawing call
// refused (ZORVEK_BITMAP_INVALID_ARGUMENT), problem() is what was refused,
// in the library's words ("strength: 150 is out of range: 0 to 100"), and
// what() says it too.
class Error : public std::runtime_error {
 public:
  explicit Error(std::int32_t code, const std::string& path = {}, const std::string& problem = {})
      : std::runtime_error(message(code, path, problem)), code_(code), problem_(problem) {}
  std::int32_t code() const noexcept { return code_; }
  const char* text() const noexcept { return zorvek_bitmap_result_text(code_); }
  const std::string& problem() const noexcept { return problem_; }

 private:
  static std::string message(std::int32_t code, const std::string& path, const std::string& problem) {
    std::string text = path.empty() ? std::string(zorvek_bitmap_result_text(code))
                                    : path + ": " + zorvek_bitmap_result_text(code);
    return problem.empty() ? text : text + ": " + problem;
  }
  std::int32_t code_;
  std::string problem_;
};

// What a bitmap file holds: its header line as stored (its LF included when
// it has one), the two sizes, the form its body was read in, and the image,
// (first_size * second_size + 7) / 8 bytes, one bit per pixel, rows unpadded.
struct Bitmap {
  std::string header;
  std::int32_t first_size = 0;
  std::int32_t second_size = 0;
  Form form = Form::plain;
  std::vector<std::uint8_t> image;
};

// Bytes to read from: std::span<const std::uint8_t> where the library has
// spans, otherwise a view of the same shape, made from any contiguous
// container of std::uint8_t (a std::vector, a std::array) or a pointer and
// a size.
#if defined(__cpp_lib_span)
using Bytes = std::span<const std::uint8_t>;
#else
class Bytes {
 public:
  constexpr Bytes() noexcept = default;
  constexpr Bytes(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  template <typename Container,
            typename = std::enable_if_t<std::is_convertible_v<
                decltype(std::data(std::declval<const Container&>())), const std::uint8_t*>>,
            typename = decltype(std::size(std::declval<const Container&>()))>
  constexpr Bytes(const Container& bytes) noexcept : data_(std::data(bytes)), size_(std::size(bytes)) {}
  constexpr const std::uint8_t* data() const noexcept { return data_; }
  constexpr std::size_t size() const noexcept { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
#endif

namespace detail {

inline void check(std::int32_t code) {
  if (code < 0) throw Error(code);
}

// What the library is given for a path: UTF-8 on Windows (u8string() is a
// std::string up to C++17 and a std::u8string from C++20 on: copied byte
// for byte either way), the native bytes elsewhere.
inline std::string path_argument(const std::filesystem::path& path) {
#if defined(_WIN32)
  const auto utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return path.string();
#endif
}

// For a message too: string() would throw on Windows for a name outside the
// code page.
[[noreturn]] inline void fail(std::int32_t code, const std::filesystem::path& path) {
  throw Error(code, path_argument(path));
}

inline Bitmap found(const zorvek_bitmap_info& info, std::vector<std::uint8_t> image) {
  Bitmap bitmap;
  bitmap.first_size = info.first_size;
  bitmap.second_size = info.second_size;
  bitmap.form = static_cast<Form>(info.form);
  bitmap.image = std::move(image);
  return bitmap;
}

inline const void* data_or_null(const void* data, std::size_t size) noexcept { return size > 0 ? data : nullptr; }

// The library's size pattern: asked with no room, it answers
// ZORVEK_BITMAP_OUTPUT_TOO_SMALL and the size needed; then called again with
// that room. call(room, capacity, &size) is one call of the library.
template <typename Call>
std::vector<std::uint8_t> sized(Call call) {
  std::size_t size = 0;
  std::int32_t code = call(nullptr, 0, &size);
  std::vector<std::uint8_t> out;
  if (code == ZORVEK_BITMAP_OUTPUT_TOO_SMALL) {
    out.resize(size);
    code = call(out.data(), out.size(), &size);
  }
  check(code);
  out.resize(size);
  return out;
}

}  // namespace detail

// The bitmap file of a work file held in memory (a header line, then the
// image as hexadecimal text): zorvek_bitmap_convert_buffer.
inline std::vector<std::uint8_t> convert(Bytes work, std::int32_t first_size, std::int32_t second_size,
                                         bool packed = false) {
  return detail::sized([&](std::uint8_t* room, std::size_t capacity, std::size_t* size) {
    return zorvek_bitmap_convert_buffer(detail::data_or_null(work.data(), work.size()), work.size(), first_size,
                                        second_size, packed ? 1 : 0, room, capacity, size);
  });
}
inline std::vector<std::uint8_t> convert(std::string_view work, std::int32_t first_size, std::int32_t second_size,
                                         bool packed = false) {
  return convert(Bytes(reinterpret_cast<const std::uint8_t*>(work.data()), work.size()), first_size, second_size,
                 packed);
}

// The bitmap file of image bytes (header without an LF before its end; one
// is added at its end when it has none): zorvek_bitmap_write_buffer.
inline std::vector<std::uint8_t> write(Bytes image, std::int32_t first_size, std::int32_t second_size,
                                       std::string_view header = {}, bool packed = false) {
  return detail::sized([&](std::uint8_t* room, std::size_t capacity, std::size_t* size) {
    return zorvek_bitmap_write_buffer(detail::data_or_null(header.data(), header.size()), header.size(), first_size,
                                      second_size, packed ? 1 : 0, detail::data_or_null(image.data(), image.size()),
                                      image.size(), room, capacity, size);
  });
}

// The image of a bitmap file held in memory: zorvek_bitmap_read_buffer.
inline Bitmap read(Bytes file, Form form = Form::automatic) {
  const void* data = detail::data_or_null(file.data(), file.size());
  zorvek_bitmap_info info{};
  std::vector<std::uint8_t> image;
  std::int32_t code = zorvek_bitmap_read_buffer(data, file.size(), static_cast<std::int32_t>(form), nullptr, 0, &info);
  if (code == ZORVEK_BITMAP_OUTPUT_TOO_SMALL) {
    image.resize(info.image_size);
    code = zorvek_bitmap_read_buffer(data, file.size(), static_cast<std::int32_t>(form), image.data(), image.size(),
                                     &info);
  }
  detail::check(code);
  Bitmap bitmap = detail::found(info, std::move(image));
  bitmap.header.assign(reinterpret_cast<const char*>(file.data()), info.header_size);
  return bitmap;
}

// Converts the work file at work into the bitmap file at bitmap, which it
// replaces only when whole: zorvek_bitmap_convert_file. delete_work removes
// the work file after success; that it could not be is an Error too
// (ZORVEK_BITMAP_REMOVE_FAILED, with the bitmap file complete).
inline void convert_file(const std::filesystem::path& work, const std::filesystem::path& bitmap,
                         std::int32_t first_size, std::int32_t second_size, bool packed = false,
                         bool delete_work = false) {
  const std::int32_t code =
      zorvek_bitmap_convert_file(detail::path_argument(work).c_str(), detail::path_argument(bitmap).c_str(),
                                 first_size, second_size, packed ? 1 : 0, delete_work ? 1 : 0);
  if (code == ZORVEK_BITMAP_WORK_OPEN_FAILED || code == ZORVEK_BITMAP_WORK_READ_FAILED ||
      code == ZORVEK_BITMAP_REMOVE_FAILED)
    detail::fail(code, work);
  if (code < 0) detail::fail(code, bitmap);
}

// Writes the bitmap file of image bytes at path, replacing it only when
// whole: zorvek_bitmap_write_file.
inline void write_file(const std::filesystem::path& path, Bytes image, std::int32_t first_size,
                       std::int32_t second_size, std::string_view header = {}, bool packed = false) {
  const std::int32_t code = zorvek_bitmap_write_file(
      detail::path_argument(path).c_str(), detail::data_or_null(header.data(), header.size()), header.size(),
      first_size, second_size, packed ? 1 : 0, detail::data_or_null(image.data(), image.size()), image.size());
  if (code < 0) detail::fail(code, path);
}

// The image of the bitmap file at path, read in blocks:
// zorvek_bitmap_read_file, once for the size and once for the image, and the
// header line read here after: the file should not change meanwhile (one
// that does gives an Error, or a mix of its two states).
inline Bitmap read_file(const std::filesystem::path& path, Form form = Form::automatic) {
  const std::string name = detail::path_argument(path);
  zorvek_bitmap_info info{};
  std::vector<std::uint8_t> image;
  std::int32_t code = zorvek_bitmap_read_file(name.c_str(), static_cast<std::int32_t>(form), nullptr, 0, &info);
  if (code == ZORVEK_BITMAP_OUTPUT_TOO_SMALL) {
    image.resize(info.image_size);
    code = zorvek_bitmap_read_file(name.c_str(), static_cast<std::int32_t>(form), image.data(), image.size(), &info);
  }
  if (code < 0) detail::fail(code, path);
  Bitmap bitmap = detail::found(info, std::move(image));
  // The library leaves the header line in the file: its first header_size
  // bytes, read here.
  bitmap.header.resize(info.header_size);
  std::ifstream file(path, std::ios::binary);
  if (!file.read(bitmap.header.data(), static_cast<std::streamsize>(bitmap.header.size())))
    detail::fail(ZORVEK_BITMAP_READ_FAILED, path);
  return bitmap;
}

// ---- Pixels in memory (since 1.3.0): the drawing engine of zorvek-bitmap ----

// The layouts of pixels (ZORVEK_BITMAP_PIXELS_*).
enum class Pixels : std::int32_t {
  grey = ZORVEK_BITMAP_PIXELS_GREY,
  grey_alpha = ZORVEK_BITMAP_PIXELS_GREY_ALPHA,
  rgb = ZORVEK_BITMAP_PIXELS_RGB,
  rgba = ZORVEK_BITMAP_PIXELS_RGBA,
  rgbx = ZORVEK_BITMAP_PIXELS_RGBX,
  bgr = ZORVEK_BITMAP_PIXELS_BGR,
  bgra = ZORVEK_BITMAP_PIXELS_BGRA,
  bgrx = ZORVEK_BITMAP_PIXELS_BGRX,
  bits = ZORVEK_BITMAP_PIXELS_BITS,
};

// A picture in memory: buffer is all of its bytes as they lie (for a
// bottom-up picture, stride negative, the top row is the last in memory),
// stride the bytes from a row to the one below (0 for unpadded bits).
struct Picture {
  Bytes buffer;
  Pixels layout = Pixels::grey;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;
};

// An image drawn: (first_size * second_size + 7) / 8 bytes, rows unpadded.
struct Drawn {
  std::int32_t first_size = 0;
  std::int32_t second_size = 0;
  std::vector<std::uint8_t> image;
};

namespace detail {

// The top row of a picture, checked against its buffer so that a host's
// wrong size is an Error here and not a read past its memory.
inline const void* top_row(const Picture& picture) {
  const std::int32_t layout = static_cast<std::int32_t>(picture.layout);
  const std::uint64_t width = picture.width > 0 ? static_cast<std::uint64_t>(picture.width) : 0;
  const std::uint64_t height = picture.height > 0 ? static_cast<std::uint64_t>(picture.height) : 0;
  const std::uint64_t pixel = layout == ZORVEK_BITMAP_PIXELS_GREY ? 1 : layout == ZORVEK_BITMAP_PIXELS_GREY_ALPHA ? 2
                              : layout == ZORVEK_BITMAP_PIXELS_RGB || layout == ZORVEK_BITMAP_PIXELS_BGR ? 3 : 4;
  const bool bits = picture.layout == Pixels::bits;
  const std::uint64_t row = bits ? (width + 7) / 8 : width * pixel;
  // The stride's size negated unsigned (the most negative has no positive),
  // and the rows compared by division, so that no product can wrap.
  const std::uint64_t step = picture.stride < 0 ? 0 - static_cast<std::uint64_t>(picture.stride)
                                                : static_cast<std::uint64_t>(picture.stride);
  const std::uint64_t size = picture.buffer.size();
  const bool fits = bits && picture.stride == 0 ? (width * height + 7) / 8 <= size
                    : height == 0               ? true
                                                : row <= size && (step == 0 || height - 1 <= (size - row) / step);
  if (!fits)
    throw Error(ZORVEK_BITMAP_INVALID_ARGUMENT, {},
                "the buffer holds " + std::to_string(size) + " bytes, fewer than its sizes and stride take");
  if (picture.stride < 0 && height > 0) return picture.buffer.data() + (height - 1) * step;
  return picture.buffer.data();
}

inline void check_drawn(std::int32_t code, const zorvek_bitmap_drawn& drawn, const std::filesystem::path* path = nullptr) {
  if (code >= 0) return;
  throw Error(code, path != nullptr ? path_argument(*path) : std::string(), drawn.problem);
}

}  // namespace detail

// The picture drawn into a 1-bit image: zorvek_bitmap_draw. options: the
// options text ("dither=atkinson width=384"; zorvek_bitmap_drawing_options
// lists them).
inline Drawn draw(const Picture& picture, const std::string& options = {}) {
  const void* top = detail::top_row(picture);
  zorvek_bitmap_drawn drawn{};
  const auto call = [&](void* room, std::size_t capacity) {
    return zorvek_bitmap_draw(top, static_cast<std::int32_t>(picture.layout), picture.width, picture.height,
                              picture.stride, options.c_str(), room, capacity, &drawn);
  };
  std::int32_t code = call(nullptr, 0);
  Drawn out;
  if (code == ZORVEK_BITMAP_OUTPUT_TOO_SMALL) {
    out.image.resize(drawn.image_size);
    code = call(out.image.data(), out.image.size());
  }
  detail::check_drawn(code, drawn);
  out.first_size = drawn.first_size;
  out.second_size = drawn.second_size;
  return out;
}

// The bitmap file of the picture drawn, in the options' form (by default
// automatic: the file that reads back under Form::automatic):
// zorvek_bitmap_encode_buffer.
inline std::vector<std::uint8_t> encode(const Picture& picture, const std::string& options = {},
                                        std::string_view header = {}) {
  const void* top = detail::top_row(picture);
  zorvek_bitmap_drawn drawn{};
  const auto call = [&](void* room, std::size_t capacity, std::size_t* size) {
    return zorvek_bitmap_encode_buffer(detail::data_or_null(header.data(), header.size()), header.size(), top,
                                       static_cast<std::int32_t>(picture.layout), picture.width, picture.height,
                                       picture.stride, options.c_str(), room, capacity, size, &drawn);
  };
  try {
    return detail::sized(call);
  } catch (const Error& e) {
    throw Error(e.code(), {}, drawn.problem);  // with the refusal's words
  }
}

// The same into the file at path, replaced only when whole:
// zorvek_bitmap_encode_file. Returns the form written.
inline Form encode_file(const std::filesystem::path& path, const Picture& picture, const std::string& options = {},
                        std::string_view header = {}) {
  const void* top = detail::top_row(picture);
  zorvek_bitmap_drawn drawn{};
  const std::int32_t code = zorvek_bitmap_encode_file(
      detail::path_argument(path).c_str(), detail::data_or_null(header.data(), header.size()), header.size(), top,
      static_cast<std::int32_t>(picture.layout), picture.width, picture.height, picture.stride, options.c_str(),
      &drawn);
  detail::check_drawn(code, drawn, &path);
  return static_cast<Form>(drawn.form);
}

}  // namespace zorvek::bitmap

#endif  // ZORVEK_BITMAP_HPP
