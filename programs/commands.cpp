// SPDX-License-Identifier: MIT
// The subcommands: each checks its files, runs the core, and puts outputs in
// place only when everything succeeded.
#include "commands.hpp"

#include <ZorvekBitmap.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/bitmap_format.hpp"
#include "core/hex_pair.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "io/conversion.hpp"

namespace zorvek::cli {
namespace {

namespace fs = std::filesystem;
using core::BodyForm;

void refuse_same_file(const std::string& input, const std::string& output, const char* what) {
  if (same_file(input, output)) throw Failure(output + ": is the " + std::string(what) + " itself; write elsewhere");
}

// The library's result codes in the words of the tool.
void check_result(std::int32_t code, const std::string& work_name, const std::string& bitmap_name) {
  switch (code) {
    case ZORVEK_BITMAP_OK: return;
    case ZORVEK_BITMAP_WORK_OPEN_FAILED: throw Failure(work_name + ": cannot open the work file");
    case ZORVEK_BITMAP_WORK_CLOSE_FAILED: throw Failure(work_name + ": reading the work file failed");
    case ZORVEK_BITMAP_BITMAP_OPEN_FAILED: throw Failure(bitmap_name + ": cannot create the bitmap file");
    case ZORVEK_BITMAP_BITMAP_CLOSE_FAILED:
      throw Failure(bitmap_name + ": writing the bitmap file failed (is the disk full?)");
    case ZORVEK_BITMAP_NO_MEMORY: throw Failure("out of memory");
    default: throw Failure(bitmap_name + ": the conversion failed with result code " + std::to_string(code));
  }
}

// Converts the work file at work_path into output, which is put in place.
void convert_into(const std::string& work_path, const std::string& work_name, Output& output,
                  std::uint16_t first_size, std::uint16_t second_size, bool packed) {
  const io::ConversionSettings settings{first_size, second_size, 0};
  const auto form = packed ? BodyForm::packed : BodyForm::plain;
  check_result(io::convert_work_file(work_path.c_str(), output.path().c_str(), settings, form), work_name,
               output_name(output.target()));
  output.commit();
}

// A stdio stream for writing a file of ours; the error of closing it is
// the one that tells whether everything reached the disk.
class WriteStream {
 public:
  WriteStream(const std::string& path, std::string name) : name_(std::move(name)) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) fail();
  }
  ~WriteStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  WriteStream(const WriteStream&) = delete;
  WriteStream& operator=(const WriteStream&) = delete;
  std::FILE* get() const noexcept { return file_; }
  void close() {
    const bool failed = std::ferror(file_) != 0;
    const int saved = errno;
    const bool close_failed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed || close_failed) {
      if (!close_failed) errno = saved;
      fail();
    }
  }

 private:
  [[noreturn]] void fail() const { throw Failure(name_ + ": cannot write: " + std::strerror(errno)); }
  std::FILE* file_ = nullptr;
  std::string name_;
};

// The work file a host would write: the header line, then two digits per
// byte, low nibble first.
void write_work_text(const std::string& path, const std::string& name, const std::string& header,
                     std::span<const std::uint8_t> bytes) {
  WriteStream out(path, name);
  std::fputs(header.c_str(), out.get());
  std::fputc('\n', out.get());
  std::vector<std::uint8_t> text(std::size_t{1} << 16);
  for (std::size_t from = 0; from < bytes.size(); from += text.size() / 2) {
    const std::size_t n = std::min(text.size() / 2, bytes.size() - from);
    for (std::size_t i = 0; i < n; ++i) {
      const auto pair = core::encode_hex_pair(bytes[from + i]);
      text[2 * i] = pair.first;
      text[2 * i + 1] = pair.second;
    }
    std::fwrite(text.data(), 1, 2 * n, out.get());
  }
  out.close();
}

std::string pixel_size(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A bitmap file read whole, its header found and its body expanded.
struct Bitmap {
  std::vector<std::uint8_t> file;
  core::BitmapHeader header;
  std::span<const std::uint8_t> body;
  BodyForm form = BodyForm::plain;
  bool detected = false;
  std::uint64_t count = 0;
  std::vector<std::uint8_t> expanded;  // the image bytes of a packed body
  core::PackedStats stats;

  std::span<const std::uint8_t> image_bytes() const {
    return form == BodyForm::packed ? std::span<const std::uint8_t>(expanded) : body;
  }
};

Bitmap load_bitmap(const std::string& path, FormChoice choice) {
  const std::string name = input_name(path);
  Bitmap bitmap;
  bitmap.file = read_input(path);
  const auto found = core::read_bitmap_header(bitmap.file);
  if (found.error != core::ReadError::none) throw Failure(name + ": " + core::describe(found.error));
  bitmap.header = found.header;
  bitmap.body = std::span<const std::uint8_t>(bitmap.file).subspan(found.header.body_offset);
  bitmap.count = core::packed_byte_count(found.header.first_size, found.header.second_size);
  bitmap.detected = choice == FormChoice::automatic;
  bitmap.form = choice == FormChoice::plain    ? BodyForm::plain
                : choice == FormChoice::packed ? BodyForm::packed
                                               : core::detect_body_form(bitmap.body, bitmap.count);
  if (bitmap.form == BodyForm::packed) {
    bitmap.expanded.resize(static_cast<std::size_t>(bitmap.count));
    const auto expansion = core::expand_packed_body(bitmap.body, bitmap.count, bitmap.expanded.data());
    if (expansion.error != core::ReadError::none)
      throw Failure(name + ": " + core::describe(expansion.error) + " (at byte " +
                    std::to_string(found.header.body_offset + expansion.consumed) + " of the file)");
    bitmap.stats = expansion.stats;
  }
  return bitmap;
}

std::string quoted_header_line(std::span<const std::uint8_t> line) {
  const bool has_lf = !line.empty() && line.back() == '\n';
  if (has_lf) line = line.first(line.size() - 1);
  std::string shown = "\"";
  for (std::uint8_t c : line) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown + "\"" + (has_lf ? " + LF" : " without LF");
}

PictureFormat format_of(const RenderOptions& options) {
  if (options.format) return *options.format;
  std::string extension = fs::path(options.output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return PictureFormat::png;
  if (extension == ".pbm") return PictureFormat::pbm;
  throw Failure(output_name(options.output) + ": cannot tell the picture format; name it .png or .pbm, or give --format",
                kExitUsage);
}

void warn(const std::string& message) { std::fprintf(stderr, "zorvek-bitmap: warning: %s\n", message.c_str()); }

}  // namespace

void run_convert(const ConvertOptions& options) {
  refuse_same_file(options.work, options.output, "work file");
  const std::string work_name = input_name(options.work);
  // The library opens the work file for update, as hosts always had it; a
  // read-only file or a stream is converted from a copy instead.
  std::optional<TemporaryFile> copy;
  if (options.work != "-") check_readable(options.work);
  if (options.work == "-" || !can_update(options.work)) {
    copy.emplace(fs::temp_directory_path(), "zorvek-bitmap-work", "the work file's copy");
    copy_input_to(options.work, *copy);
  }
  Output output(options.output);
  convert_into(copy ? copy->path() : options.work, work_name, output, options.first_size, options.second_size,
               options.packed);
}

void run_encode(const EncodeOptions& options) {
  if (options.work && *options.work == "-" && options.output == "-")
    throw Failure("the bitmap and the work file cannot both go to standard output", kExitUsage);
  const std::string header =
      options.header.value_or(options.image == "-" ? "stdin" : fs::path(options.image).filename().string());
  if (header.find('\n') != std::string::npos)
    throw Failure("--header: the header line cannot hold a line feed", kExitUsage);
  refuse_same_file(options.image, options.output, "image");
  if (options.work) {
    refuse_same_file(options.image, *options.work, "image");
    if (same_file(options.output, *options.work) || (options.output == *options.work && options.output != "-"))
      throw Failure(*options.work + ": is also the bitmap file; write the work file elsewhere", kExitUsage);
  }

  const std::string name = input_name(options.image);
  const BitImage image = read_picture(read_input(options.image), name, options.ink);
  if (options.packed && image.pixel_count() % 8 != 0) {
    const std::uint64_t kept = image.pixel_count() / 8 * 8;
    std::uint64_t dropped_black = 0;
    for (std::uint64_t i = kept; i < image.pixel_count(); ++i)
      dropped_black += image.black(static_cast<std::uint32_t>(i % image.width()), static_cast<std::uint32_t>(i / image.width()));
    if (dropped_black > 0)
      warn(name + ": " + pixel_size(image.width(), image.height()) + " is not a multiple of 8 pixels; the packed form keeps the first " +
           std::to_string(kept) + " and drops " + std::to_string(dropped_black) + " black pixel(s) after them");
  }

  Output bitmap(options.output);
  std::optional<Output> work_output;
  std::optional<TemporaryFile> work_scratch;
  if (options.work)
    work_output.emplace(*options.work);
  else
    work_scratch.emplace(fs::temp_directory_path(), "zorvek-bitmap-work", "the work file");
  const std::string& work_path = work_output ? work_output->path() : work_scratch->path();
  const std::string work_name = options.work ? output_name(*options.work) : "the work file";
  write_work_text(work_path, work_name, header, image.bytes());
  convert_into(work_path, work_name, bitmap, image.width(), image.height(), options.packed);
  if (work_output) work_output->commit();
}

void run_render(const RenderOptions& options) {
  const PictureFormat format = format_of(options);
  refuse_same_file(options.bitmap, options.output, "bitmap file");
  const std::string name = input_name(options.bitmap);
  const Bitmap bitmap = load_bitmap(options.bitmap, options.form);
  const std::uint16_t width = bitmap.header.first_size;
  const std::uint16_t height = bitmap.header.second_size;
  if (width == 0 || height == 0)
    throw Failure(name + ": the image is " + pixel_size(width, height) + " pixels: nothing to render");
  const BitImage image(width, height, bitmap.image_bytes());
  const std::uint64_t held = std::min<std::uint64_t>(image.pixel_count(), bitmap.image_bytes().size() * std::uint64_t{8});
  if (held < image.pixel_count())
    warn(name + ": the body holds " + std::to_string(held) + " of the " + pixel_size(width, height) +
         " pixels; the rest are drawn white");

  Output output(options.output);
  WriteStream stream(output.path(), output_name(options.output));
  write_picture(image, format, options.scale, stream.get(), output_name(options.output));
  stream.close();
  output.commit();
}

void run_info(const InfoOptions& options, std::FILE* out) {
  const Bitmap bitmap = load_bitmap(options.bitmap, options.form);
  const auto& h = bitmap.header;
  const bool packed = bitmap.form == BodyForm::packed;
  const std::uint64_t pixels = std::uint64_t{h.first_size} * h.second_size;
  const std::uint64_t held = std::min<std::uint64_t>(pixels, bitmap.image_bytes().size() * std::uint64_t{8});

  std::fprintf(out, "file:        %s\n", input_name(options.bitmap).c_str());
  std::fprintf(out, "header line: %s, %zu bytes\n", quoted_header_line(h.header_line).c_str(), h.header_line.size());
  std::fprintf(out, "first size:  %u (width in pixels)\n", unsigned{h.first_size});
  std::fprintf(out, "second size: %u (height in pixels)\n", unsigned{h.second_size});
  std::fprintf(out, "form:        %s (%s)\n", packed ? "packed" : "plain", bitmap.detected ? "detected" : "given");
  std::fprintf(out, "body:        %zu bytes from offset %zu\n", bitmap.body.size(), h.body_offset);
  std::fprintf(out, "count:       %" PRIu64 " bytes (%u x %u / 8)\n", bitmap.count, unsigned{h.first_size},
               unsigned{h.second_size});
  if (packed) {
    std::fprintf(out, "records:     %" PRIu64 " literal, %" PRIu64 " short run, %" PRIu64 " long run\n",
                 bitmap.stats.literals, bitmap.stats.short_runs, bitmap.stats.long_runs);
    const double ratio = bitmap.body.empty() ? 1.0 : static_cast<double>(bitmap.count) / static_cast<double>(bitmap.body.size());
    std::fprintf(out, "packing:     %" PRIu64 " image bytes in %zu body bytes, ratio %.2f\n", bitmap.count,
                 bitmap.body.size(), ratio);
  }
  if (held == pixels)
    std::fprintf(out, "pixels:      %" PRIu64 ", all in the body\n", pixels);
  else
    std::fprintf(out, "pixels:      %" PRIu64 ", %" PRIu64 " in the body, the rest white\n", pixels, held);
}

}  // namespace zorvek::cli
