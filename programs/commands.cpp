// SPDX-License-Identifier: MIT
// The subcommands: each checks its files, streams its input through the core
// a block or a row at a time, and puts outputs in place only when everything
// succeeded.
#include "commands.hpp"

#include <ZorvekBitmap.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bit_rows.hpp"
#include "bitmap_input.hpp"
#include "core/bitmap_format.hpp"
#include "core/bitmap_writer.hpp"
#include "core/hex_pair.hpp"
#include "core/writer_driver.hpp"
#include "core/work_text.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "io/conversion.hpp"
#include "pictures/shape.hpp"
#include "progress.hpp"
#include "read_ahead.hpp"

namespace zorvek::cli {
namespace {

namespace fs = std::filesystem;
using core::BodyForm;
using core::FormVerdict;

void warn(const Habits& habits, const std::string& message) {
  if (!habits.quiet) std::fprintf(stderr, "zorvek-bitmap: warning: %s\n", message.c_str());
}

void refuse_same_file(const std::string& input, const std::string& output, const char* what) {
  switch (match_files(input, output)) {
    case FileMatch::different: return;
    case FileMatch::same: throw Failure(output + ": is the " + std::string(what) + " itself; write elsewhere");
    case FileMatch::unknown:
      throw Failure(output + ": cannot be told apart from the " + std::string(what) + "; write elsewhere");
  }
}

// The habits of the tools people know: an existing file is kept unless
// they say otherwise, and a terminal is no place for binary data.
void check_output(const Habits& habits, const std::string& path, bool binary) {
  if (habits.force) return;
  if (replaces_a_file(path)) throw Failure(path + ": already exists; give -f (--force) to replace it");
  if (binary && path == "-" && ::isatty(STDOUT_FILENO) == 1)
    throw Failure("standard output is a terminal: not writing binary data there; redirect it, or give -f (--force)");
}

// The library's result codes in the words of the tool.
void check_result(std::int32_t code, const std::string& work_name, const std::string& bitmap_name) {
  switch (code) {
    case ZORVEK_BITMAP_OK: return;
    case ZORVEK_BITMAP_WORK_OPEN_FAILED: throw Failure(work_name + ": cannot open the work file");
    case ZORVEK_BITMAP_WORK_READ_FAILED: throw Failure(work_name + ": reading the work file failed");
    case ZORVEK_BITMAP_BITMAP_OPEN_FAILED: throw Failure(bitmap_name + ": cannot create the bitmap file");
    case ZORVEK_BITMAP_BITMAP_WRITE_FAILED:
      throw Failure(bitmap_name + ": writing the bitmap file failed (is the disk full?)");
    case ZORVEK_BITMAP_NO_MEMORY: throw Failure("out of memory");
    default: throw Failure(bitmap_name + ": the conversion failed with result code " + std::to_string(code));
  }
}

// A stdio stream for writing a file of ours; the error of closing it is
// the one that tells whether everything reached the disk.
class WriteStream {
 public:
  WriteStream(const std::string& path, std::string name) : name_(std::move(name)), buffer_(kBufferSize) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) fail();
    // A buffer of our own: given none, glibc ignores the size and writes a
    // page at a time, tens of thousands of calls for a large plain bitmap.
    // Not much larger, so that a write that fails (a full disk) is seen
    // while the first rows are still being read.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  }
  ~WriteStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  WriteStream(const WriteStream&) = delete;
  WriteStream& operator=(const WriteStream&) = delete;
  std::FILE* get() const noexcept { return file_; }
  void write(std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
  }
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
  static constexpr std::size_t kBufferSize = std::size_t{1} << 14;
  std::FILE* file_ = nullptr;
  std::string name_;
  std::vector<char> buffer_;  // the stream's until it is closed
};

std::string pixel_size(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The length of the valid UTF-8 sequence at the front of bytes, or 0.
std::size_t utf8_sequence(std::span<const std::uint8_t> bytes) {
  const std::uint8_t b = bytes[0];
  std::size_t n = 0;
  std::uint32_t code = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    code = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    code = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    code = b & 0x07u;
  } else {
    return 0;
  }
  if (bytes.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[i] & 0x3Fu);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not text;
  // the C1 controls are text that moves a terminal, escaped like C0.
  const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
  if (code < 0xA0) return 0;
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return n;
}

// Bytes as text: valid UTF-8 as it is, every other byte escaped as \xHH
// (controls too, so that a line cannot move the cursor); json also escapes
// what a JSON string must.
std::string shown_text(std::span<const std::uint8_t> bytes, bool json) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t c = bytes[i];
    const bool quoting = c == '"' || c == '\\';
    if (c >= 0x20 && c < 0x7F && (!quoting || json)) {
      if (quoting) shown += '\\';
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    if (const std::size_t n = c >= 0x80 ? utf8_sequence(bytes.subspan(i)) : 0; n > 0) {
      shown.append(reinterpret_cast<const char*>(bytes.data() + i), n);
      i += n;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, json ? "\\\\x%02X" : "\\x%02X", c);
    shown += escaped;
    ++i;
  }
  return shown;
}

std::string quoted_header_line(std::span<const std::uint8_t> line) {
  const bool has_lf = !line.empty() && line.back() == '\n';
  if (has_lf) line = line.first(line.size() - 1);
  std::string quoted(1, '"');
  quoted += shown_text(line, false);
  quoted += '"';
  quoted += has_lf ? " + LF" : " without LF";
  return quoted;
}

// A file name's extension in lower case: ".PNG" names a PNG too.
std::string lowercase_extension(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

PictureFormat format_of(const RenderOptions& options) {
  if (options.format) return *options.format;
  if (*options.output == "-") return PictureFormat::png;
  const std::string extension = lowercase_extension(*options.output);
  if (extension == ".png") return PictureFormat::png;
  if (extension == ".pbm") return PictureFormat::pbm;
  throw Failure(output_name(*options.output) + ": cannot tell the picture format; name it .png or .pbm, or give --format",
                kExitUsage);
}

std::string byte_shown(std::uint8_t c) {
  char text[16];
  if (c >= 0x20 && c < 0x7F)
    std::snprintf(text, sizeof text, "0x%02X '%c'", c, c);
  else
    std::snprintf(text, sizeof text, "0x%02X", c);
  return text;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the conversion will make of a work file's text that a person may
// not expect, each said once with where it is; it converts the same either
// way.
void warn_about_text(const ConvertOptions& options, const std::string& path, const std::string& name) {
  if (options.habits.quiet) return;
  core::WorkTextScan scan;
  InputStream in(path);
  std::vector<std::uint8_t> block(std::size_t{1} << 18);
  for (std::size_t got; (got = in.read(block.data(), block.size())) > 0;)
    scan.feed(std::span<const std::uint8_t>(block.data(), got));
  const auto found = scan.finish();
  const auto say = [&](const std::string& message) { warn(options.habits, name + ": " + message); };
  if (!found.has_line_feed) {
    say("the work file holds no line feed: all of it (" + plural(found.header_size, "byte", "bytes") +
        ") became the header line, and the image is empty");
    return;
  }
  if (found.header_ends_in_cr)
    say("the header line ends in CR LF (offset " + std::to_string(found.header_size - 2) +
        "): the CR stays in the header line");
  if (found.lowercase.count > 0)
    say(plural(found.lowercase.count, "lowercase letter", "lowercase letters") + " a-f, first at offset " +
        std::to_string(found.lowercase.first_offset) + " (" + byte_shown(found.lowercase.first_byte) +
        "): not read as hexadecimal digits; they decode by their low four bits, and the picture will be wrong");
  if (found.line_breaks.count > 0)
    say(plural(found.line_breaks.count, "line break byte", "line break bytes") + " inside the image text, first at offset " +
        std::to_string(found.line_breaks.first_offset) + " (" + byte_shown(found.line_breaks.first_byte) +
        "): each is read as a character of a pair (LF as A, CR as D), which shifts every pair after it");
  if (found.stray.count > 0)
    say("the image text holds a byte that is not 0-9 or A-F, first at offset " +
        std::to_string(found.stray.first_offset) + " (" + byte_shown(found.stray.first_byte) +
        "); it is converted by its low four bits");
  if (found.ends_in_line_break)
    say("the image text ends in a line break, which is converted as one more byte of image");
  if (found.text_size % 2 == 1 && !found.ends_in_line_break)
    say("the image text has an odd number of characters (" + std::to_string(found.text_size) +
        "): the last byte is made from the lone character at offset " +
        std::to_string(found.header_size + found.text_size - 1) + " and what the pair buffer still holds");
  const std::uint64_t needed = options.packed ? core::packed_byte_count(options.first_size, options.second_size)
                                              : core::pixel_byte_count(options.first_size, options.second_size);
  if (found.pairs() < needed)
    say("the image text holds " + plural(found.pairs(), "pair", "pairs") + "; a " +
        pixel_size(options.first_size, options.second_size) + " image needs " + std::to_string(needed) +
        (options.packed ? ": the packed body fills the other " + std::to_string(needed - found.pairs()) + " blank"
                        : ": the plain body holds only those"));
}

// Whether a name's extension is a picture format's, which a bitmap file
// written there would only pretend to be.
bool is_picture_name(const std::string& path) { return pictures::is_picture_extension(lowercase_extension(path)); }

// A packed body that takes no fewer bytes than its image also reads as
// plain, as another image: said when it is made, with what reading it will
// need, since the file cannot record its form.
void warn_if_ambiguous(const Habits& habits, const std::string& path, const std::string& name) {
  if (habits.quiet) return;
  BitmapInput bitmap(path);
  if (bitmap.body_size() < bitmap.count()) return;  // too short to read as plain
  if (bitmap.establish_form().verdict != FormVerdict::ambiguous) return;
  warn(habits, name + ": the packed body takes " + std::to_string(bitmap.body_size()) + " bytes for " +
                   std::to_string(bitmap.count()) + " image bytes, so it also reads as plain, as another image: "
                   "render and info need --form packed for it; a picture like this one is better written plain");
}

}  // namespace

void run_convert(const ConvertOptions& options) {
  refuse_same_file(options.work, options.output, "work file");
  check_output(options.habits, options.output, true);
  const std::string work_name = input_name(options.work);
  // The library opens the work file for update, as hosts always had it; a
  // read-only file or a stream is converted from a copy instead.
  std::optional<TemporaryFile> copy;
  if (options.work != "-") check_readable(options.work);
  if (options.work == "-" || !can_update(options.work)) {
    copy.emplace(fs::temp_directory_path(), "zorvek-bitmap-work", "the work file's copy");
    copy_input_to(options.work, *copy);
  }
  const std::string& work_path = copy ? copy->path() : options.work;
  warn_about_text(options, work_path, work_name);
  Output output(options.output);
  const io::ConversionSettings settings{options.first_size, options.second_size, 0};
  check_result(io::convert_work_file(work_path.c_str(), output.path().c_str(), settings,
                                     options.packed ? BodyForm::packed : BodyForm::plain),
               work_name, output_name(options.output));
  output.commit();
}

namespace {

// The picture's rows as the reader thread hands them over, for the shaping
// that runs on this thread.
class AheadRows : public pictures::PictureReader {
 public:
  AheadRows(pictures::PictureReader& picture, ReadCancel* cancel) : rows_(picture, cancel) {
    width_ = picture.width();
    height_ = picture.height();
    orientation_ = picture.orientation();
  }
  void read_row(std::uint8_t* levels) override { std::memcpy(levels, rows_.next(), width_); }

 private:
  ReadAhead rows_;
};

// The core's writer hands its output here, straight into the bitmap's stream.
class StreamSink {
 public:
  explicit StreamSink(WriteStream& stream) : stream_(stream), room_(core::BitmapWriter::kMaxWriteOutput) {}
  std::uint8_t* room() noexcept { return room_.data(); }
  bool commit(std::size_t n) {
    stream_.write(std::span<const std::uint8_t>(room_.data(), n));
    return true;  // a failed write has thrown
  }

 private:
  WriteStream& stream_;
  std::vector<std::uint8_t> room_;
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void encode_one(const EncodeOptions& options, const std::string& image, const std::string& output_path,
                const std::string& progress_label) {
  const std::string header =
      options.header.value_or(image == "-" ? "stdin" : fs::path(image).filename().string());
  refuse_same_file(image, output_path, "image");
  if (options.work) {
    refuse_same_file(image, *options.work, "image");
    if (match_files(output_path, *options.work) != FileMatch::different ||
        (output_path == *options.work && output_path != "-"))
      throw Failure(*options.work + ": is also the bitmap file; write the work file elsewhere", kExitUsage);
  }
  check_output(options.habits, output_path, true);
  if (options.work) check_output(options.habits, *options.work, false);
  if (is_picture_name(output_path))
    warn(options.habits, output_path + ": a bitmap file is written there, not a picture; bitmap files are named .zbm");

  const std::string name = input_name(image);
  Progress progress(options.habits.progress && !options.habits.quiet, "encoding " + progress_label);
  InputStream input(image, &progress);
  ReadCancel cancel;
  input.cancel_with(cancel);
  const auto stored = pictures::open_picture(input, name, {options.background, options.orientation});
  const pictures::Plan plan = pictures::plan_picture(stored->width(), stored->height(), stored->orientation(),
                                                     options.size, options.background, name);
  stored->reduce_to(plan.stored_width(), plan.stored_height());
  const std::uint32_t width = plan.width;
  const std::uint32_t height = plan.height;

  Output bitmap(output_path);
  WriteStream bitmap_stream(bitmap.path(), output_name(output_path));
  std::optional<Output> work_output;
  std::optional<WriteStream> work_stream;
  if (options.work) {
    work_output.emplace(*options.work);
    work_stream.emplace(work_output->path(), output_name(*options.work));
  }

  // Rows of pixels, then image bytes into the core's writer: the picture
  // is never held. The text a host would write is made only for --work.
  const BodyForm form = options.packed ? BodyForm::packed : BodyForm::plain;
  core::BitmapWriter writer(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), form,
                            core::KernelPaths{}, core::BodyInput::image_bytes);
  StreamSink sink(bitmap_stream);
  const std::string header_line = header + "\n";
  core::feed_writer(writer, bytes_of(header_line), sink);
  if (work_stream) work_stream->write(bytes_of(header_line));

  std::vector<std::uint8_t> text;
  const auto feed_bytes = [&](std::span<const std::uint8_t> bytes) {
    core::feed_writer(writer, bytes, sink);
    if (work_stream) {
      text.resize(2 * bytes.size());
      core::encode_image_text(bytes, text.data());
      work_stream->write(text);
    }
  };
  RowPacker packer;
  pictures::Ditherer ditherer(width, options.ink, [&](const std::uint8_t* black) { packer.append(black, width, feed_bytes); });
  if (stored->width() == width && stored->height() == height && plan.orientation == 1) {
    // Nothing to shape: the rows go to the dithering where the reader thread left them.
    ReadAhead rows(*stored, &cancel);
    for (std::uint32_t y = 0; y < height; ++y) ditherer.push(rows.next());
  } else {
    const auto rows = pictures::shape_picture(std::make_unique<AheadRows>(*stored, &cancel), plan);
    std::vector<std::uint8_t> levels(width);
    for (std::uint32_t y = 0; y < height; ++y) {
      rows->read_row(levels.data());
      ditherer.push(levels.data());
    }
  }
  ditherer.finish();
  if (packer.bits_used() > 0) {
    const std::uint8_t last = packer.partial_byte();
    feed_bytes(std::span<const std::uint8_t>(&last, 1));
    // The packed body covers whole bytes only.
    const int dropped_black = std::popcount(last);
    if (options.packed && dropped_black > 0) {
      const std::uint64_t pixels = std::uint64_t{width} * height;
      warn(options.habits, name + ": " + pixel_size(width, height) +
                               " is not a multiple of 8 pixels; the packed form keeps the first " +
                               std::to_string(pixels / 8 * 8) + " and drops " + std::to_string(dropped_black) +
                               " black pixel(s) after them");
    }
  }
  core::finish_writer(writer, sink);
  progress.clear();

  bitmap_stream.close();
  if (work_stream) work_stream->close();
  if (options.packed) warn_if_ambiguous(options.habits, bitmap.path(), output_name(output_path));
  bitmap.commit();
  if (work_output) work_output->commit();
}

// Where each of several inputs writes: beside it, or in the directory
// given, under its name with the extension; for one input, -o if given.
std::vector<std::string> outputs_for(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                                     const std::optional<std::string>& output_dir, const std::string& extension) {
  if (output) {
    if (inputs.size() > 1)
      throw Failure("-o (--output) names one output, and " + std::to_string(inputs.size()) +
                        " inputs are given; give -O (--output-dir) DIR, or no -o to write beside each input",
                    kExitUsage);
    return {*output};
  }
  std::vector<std::string> outputs;
  for (const std::string& input : inputs) {
    if (input == "-") throw Failure("standard input has no name to write beside: give -o", kExitUsage);
    fs::path path = fs::path(input).filename().replace_extension(extension);
    path = output_dir ? fs::path(*output_dir) / path : fs::path(input).parent_path() / path;
    outputs.push_back(path.string());
  }
  // Two inputs that would write one file: refused before anything is written.
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (fs::path(outputs[i]).lexically_normal() == fs::path(outputs[k]).lexically_normal() ||
          match_files(outputs[i], outputs[k]) == FileMatch::same)
        throw Failure(inputs[k] + " and " + inputs[i] + " would both write " + outputs[i], kExitUsage);
  return outputs;
}

// -O names a folder that may not be there yet, as the other tools that take it do.
void make_output_dir(const std::optional<std::string>& dir) {
  if (!dir) return;
  std::error_code error;
  fs::create_directories(*dir, error);
  if (error) throw Failure(*dir + ": cannot create the folder: " + error.message());
  if (!fs::is_directory(*dir)) throw Failure(*dir + ": is not a folder");
}

// Runs one command's work for each input; a failure is a line, and the
// others still run. Returns whether all succeeded.
template <class Each>
bool for_each_input(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, Each&& each) {
  if (inputs.size() == 1) {
    each(inputs[0], outputs[0], input_name(inputs[0]));
    return true;
  }
  std::size_t failed = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      each(inputs[i], outputs[i],
           input_name(inputs[i]) + " (" + std::to_string(i + 1) + " of " + std::to_string(inputs.size()) + ")");
    } catch (const Failure& failure) {
      std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
      ++failed;
    } catch (const pictures::PictureError& failure) {
      std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
      ++failed;
    }
  }
  if (failed > 0)
    std::fprintf(stderr, "zorvek-bitmap: %zu of %zu files failed\n", failed, inputs.size());
  return failed == 0;
}

}  // namespace

bool run_encode(const EncodeOptions& options) {
  if (options.work && options.images.size() > 1)
    throw Failure("--work names one work file, and " + std::to_string(options.images.size()) + " inputs are given",
                  kExitUsage);
  if (options.work && *options.work == "-" && options.output && *options.output == "-")
    throw Failure("the bitmap and the work file cannot both go to standard output", kExitUsage);
  if (options.header && options.header->find('\n') != std::string::npos)
    throw Failure("--header: the header line cannot hold a line feed", kExitUsage);
  // As compressors do: a picture is not typed in, and a prompt would wait.
  if (std::find(options.images.begin(), options.images.end(), "-") != options.images.end() && ::isatty(STDIN_FILENO) == 1)
    throw Failure("standard input is a terminal: not reading a picture from it; redirect it, or name a file", kExitUsage);
  const auto outputs = outputs_for(options.images, options.output, options.output_dir, ".zbm");
  make_output_dir(options.output_dir);
  return for_each_input(options.images, outputs, [&](const std::string& image, const std::string& output,
                                                     const std::string& label) { encode_one(options, image, output, label); });
}

namespace {

void render_one(const RenderOptions& options, PictureFormat format, const std::string& bitmap_path,
                const std::string& output_path, const std::string& progress_label) {
  refuse_same_file(bitmap_path, output_path, "bitmap file");
  check_output(options.habits, output_path, true);
  Progress progress(options.habits.progress && !options.habits.quiet, "rendering " + progress_label);
  BitmapInput bitmap(bitmap_path, &progress);
  const std::string& name = bitmap.name();
  const std::uint16_t width = bitmap.header().first_size;
  const std::uint16_t height = bitmap.header().second_size;
  if (width == 0 || height == 0)
    throw Failure(name + ": the image is " + pixel_size(width, height) + " pixels: nothing to render");

  BodyForm form = options.form == FormChoice::packed ? BodyForm::packed : BodyForm::plain;
  if (options.form == FormChoice::automatic) {
    bitmap.set_passes(2);
    const auto reading = bitmap.establish_form();
    if (reading.verdict == FormVerdict::ambiguous || reading.verdict == FormVerdict::damaged) {
      progress.clear();
      throw Failure(form_failure(name, reading, bitmap.header().body_offset));
    }
    form = reading.form();
  }
  const std::uint64_t image_bytes = form == BodyForm::packed ? bitmap.count() : bitmap.body_size();
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::uint64_t held = std::min(pixels, image_bytes * 8);
  if (held < pixels)
    warn(options.habits, name + ": the body holds " + std::to_string(held) + " of the " + pixel_size(width, height) +
                             " pixels; the rest are drawn white");
  if (form == BodyForm::plain && bitmap.body_size() > bitmap.pixel_bytes())
    warn(options.habits, name + ": " + std::to_string(bitmap.body_size() - bitmap.pixel_bytes()) +
                             " byte(s) follow the image in the plain body; they are not drawn");

  Output output(output_path);
  WriteStream stream(output.path(), output_name(output_path));
  const unsigned scale = options.scale;
  const auto writer = pictures::open_picture_writer(format, width * scale, height * scale, stream.get(), output_name(output_path));
  RowCutter cutter(width);
  std::vector<std::uint8_t> scaled((std::size_t{width} * scale + 7) / 8);
  std::uint32_t rows = 0;
  const auto on_row = [&](const std::uint8_t* row) {
    if (rows == height) return;  // the padding bits after the last row
    ++rows;
    const std::uint8_t* out = row;
    if (scale > 1) {
      scale_row(row, width, scale, scaled.data());
      out = scaled.data();
    }
    for (unsigned i = 0; i < scale; ++i) writer->write_row(out);
  };
  bitmap.read_image(form, [&](std::span<const std::uint8_t> bytes) { cutter.feed(bytes, on_row); });
  if (rows < height) cutter.flush(on_row);
  const std::vector<std::uint8_t> white(cutter.row_bytes(), 0);
  while (rows < height) on_row(white.data());
  writer->finish();
  progress.clear();
  stream.close();
  output.commit();
}

}  // namespace

bool run_render(const RenderOptions& options) {
  if (options.output) {
    const PictureFormat format = format_of(options);
    const auto outputs = outputs_for(options.bitmaps, options.output, options.output_dir, "");
    return for_each_input(options.bitmaps, outputs, [&](const std::string& in, const std::string& out, const std::string& label) {
      render_one(options, format, in, out, label);
    });
  }
  const PictureFormat format = options.format.value_or(PictureFormat::png);
  const auto outputs =
      outputs_for(options.bitmaps, std::nullopt, options.output_dir, format == PictureFormat::png ? ".png" : ".pbm");
  make_output_dir(options.output_dir);
  return for_each_input(options.bitmaps, outputs, [&](const std::string& in, const std::string& out, const std::string& label) {
    render_one(options, format, in, out, label);
  });
}

namespace {

void report(const InfoOptions& options, const std::string& path, std::FILE* out) {
  BitmapInput bitmap(path);
  const auto& h = bitmap.header();
  const std::uint64_t pixels = std::uint64_t{h.first_size} * h.second_size;

  std::optional<core::FormReading> reading;
  std::optional<BodyForm> form;
  if (options.form == FormChoice::plain) form = BodyForm::plain;
  if (options.form == FormChoice::packed) form = BodyForm::packed;
  if (options.form != FormChoice::plain) {
    reading = bitmap.establish_form();
    if (options.form == FormChoice::automatic &&
        reading->verdict != FormVerdict::ambiguous && reading->verdict != FormVerdict::damaged)
      form = reading->form();
  }

  if (options.form == FormChoice::packed && !reading->packed_fits())
    throw Failure(bitmap.name() + ": " + core::describe(reading->packed_error) + " (at byte " +
                  std::to_string(h.body_offset + reading->packed_error_at) + " of the file)");

  std::fprintf(out, "file:        %s\n", bitmap.name().c_str());
  // A line without LF may be a whole work file: show its start.
  constexpr std::size_t kShown = 4096;
  const std::vector<std::uint8_t> line = bitmap.header_line(kShown);
  std::fprintf(out, "header line: %s%s, %" PRIu64 " bytes\n", quoted_header_line(line).c_str(),
               line.size() < h.header_size ? " (its start)" : "", h.header_size);
  std::fprintf(out, "first size:  %u (width in pixels)\n", unsigned{h.first_size});
  std::fprintf(out, "second size: %u (height in pixels)\n", unsigned{h.second_size});
  std::fprintf(out, "body:        %" PRIu64 " bytes from offset %" PRIu64 "\n", bitmap.body_size(), h.body_offset);
  std::fprintf(out, "count:       %" PRIu64 " bytes (%u x %u / 8)\n", bitmap.count(), unsigned{h.first_size},
               unsigned{h.second_size});
  if (options.form != FormChoice::automatic) {
    std::fprintf(out, "form:        %s (given)\n", options.form == FormChoice::plain ? "plain" : "packed");
  } else {
    const auto& r = *reading;
    switch (r.verdict) {
      case FormVerdict::plain: std::fprintf(out, "form:        plain (established)\n"); break;
      case FormVerdict::packed: std::fprintf(out, "form:        packed (established)\n"); break;
      case FormVerdict::same:
        std::fprintf(out, "form:        plain and packed alike (established: both readings give the same image)\n");
        break;
      case FormVerdict::ambiguous:
        std::fprintf(out, "form:        ambiguous: both readings fit and differ from image byte %" PRIu64
                          " (a packed body no shorter than its image also reads as plain); give --form plain or "
                          "--form packed\n",
                     r.first_difference);
        break;
      case FormVerdict::damaged: std::fprintf(out, "form:        damaged: neither reading fits\n"); break;
    }
    if (r.plain_fits())
      std::fprintf(out, "plain:       fits, %" PRIu64 " byte(s) past the image\n",
                   bitmap.body_size() - std::min(bitmap.body_size(), bitmap.pixel_bytes()));
    else
      std::fprintf(out, "plain:       does not fit: the body holds %" PRIu64 " of the %" PRIu64 " bytes\n", r.body_size,
                   r.count);
    if (r.packed_fits())
      std::fprintf(out, "packed:      fits\n");
    else
      std::fprintf(out, "packed:      does not fit: %s (at byte %" PRIu64 " of the file)\n",
                   core::describe(r.packed_error), h.body_offset + r.packed_error_at);
  }
  if (reading && reading->packed_fits() && form != BodyForm::plain) {
    const auto& stats = reading->stats;
    std::fprintf(out, "records:     %" PRIu64 " literal, %" PRIu64 " short run, %" PRIu64 " long run\n", stats.literals,
                 stats.short_runs, stats.long_runs);
    const double ratio =
        bitmap.body_size() == 0 ? 1.0 : static_cast<double>(bitmap.count()) / static_cast<double>(bitmap.body_size());
    std::fprintf(out, "packing:     %" PRIu64 " image bytes in %" PRIu64 " body bytes, ratio %.2f\n", bitmap.count(),
                 bitmap.body_size(), ratio);
  }
  if (form) {
    const std::uint64_t image_bytes = *form == BodyForm::packed ? bitmap.count() : bitmap.body_size();
    const std::uint64_t held = std::min(pixels, image_bytes * 8);
    if (held == pixels)
      std::fprintf(out, "pixels:      %" PRIu64 ", all in the body\n", pixels);
    else
      std::fprintf(out, "pixels:      %" PRIu64 ", %" PRIu64 " in the body, the rest white\n", pixels, held);
  }
}

}  // namespace

namespace {

const char* verdict_name(FormVerdict verdict) {
  switch (verdict) {
    case FormVerdict::plain: return "plain";
    case FormVerdict::packed: return "packed";
    case FormVerdict::same: return "same";
    case FormVerdict::ambiguous: return "ambiguous";
    case FormVerdict::damaged: return "damaged";
  }
  return "damaged";
}

bool established(FormVerdict verdict) { return verdict != FormVerdict::ambiguous && verdict != FormVerdict::damaged; }

// One line a file: its verdict, and whether the form is established.
bool check_line(const std::string& path, std::FILE* out) {
  std::string line;
  bool good = false;
  try {
    BitmapInput bitmap(path);
    const auto reading = bitmap.establish_form();
    good = established(reading.verdict);
    switch (reading.verdict) {
      case FormVerdict::plain: line = bitmap.name() + ": plain"; break;
      case FormVerdict::packed: line = bitmap.name() + ": packed"; break;
      case FormVerdict::same: line = bitmap.name() + ": plain and packed alike"; break;
      default: line = form_failure(bitmap.name(), reading, bitmap.header().body_offset); break;
    }
  } catch (const Failure& failure) {
    line = failure.what();
  }
  std::fprintf(out, "%s: %s\n", good ? "ok" : "FAILED", line.c_str());
  return good;
}

std::string json_string(std::span<const std::uint8_t> bytes) {
  std::string quoted(1, '"');
  quoted += shown_text(bytes, true);
  quoted += '"';
  return quoted;
}
std::string json_string(const std::string& text) {
  return json_string(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// One JSON object a file; a file that cannot be read has its error instead.
bool json_object(const std::string& path, std::FILE* out) {
  std::string o = "{\"file\": " + json_string(input_name(path));
  bool good = false;
  try {
    BitmapInput bitmap(path);
    const auto& h = bitmap.header();
    const auto reading = bitmap.establish_form();
    good = established(reading.verdict);
    constexpr std::size_t kShown = std::size_t{1} << 16;
    auto line = bitmap.header_line(kShown);
    const bool has_lf = line.size() == h.header_size && !line.empty() && line.back() == '\n';
    if (has_lf) line.pop_back();
    std::string hex;
    for (const std::uint8_t b : line) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", b);
      hex += pair;
    }
    const auto number = [](std::uint64_t n) { return std::to_string(n); };
    o += ", \"header_line\": " + json_string(line) + ", \"header_line_hex\": \"" + hex + "\"";
    o += ", \"header_line_size\": " + number(h.header_size);
    o += std::string(", \"header_line_lf\": ") + (has_lf ? "true" : "false");
    o += std::string(", \"header_line_whole\": ") + (line.size() + (has_lf ? 1 : 0) == h.header_size ? "true" : "false");
    o += ", \"first_size\": " + number(h.first_size) + ", \"second_size\": " + number(h.second_size);
    o += ", \"body_offset\": " + number(h.body_offset) + ", \"body_size\": " + number(bitmap.body_size());
    o += ", \"count\": " + number(bitmap.count()) + ", \"pixel_bytes\": " + number(bitmap.pixel_bytes());
    o += std::string(", \"verdict\": \"") + verdict_name(reading.verdict) + "\"";
    o += std::string(", \"plain_fits\": ") + (reading.plain_fits() ? "true" : "false");
    if (reading.packed_fits())
      o += ", \"packed_error\": null, \"packed_error_offset\": null";
    else
      o += ", \"packed_error\": " + json_string(std::string(core::describe(reading.packed_error))) +
           ", \"packed_error_offset\": " + number(h.body_offset + reading.packed_error_at);
    o += ", \"first_difference\": " +
         (reading.verdict == FormVerdict::ambiguous ? number(reading.first_difference) : std::string("null"));
    o += ", \"records\": {\"literal\": " + number(reading.stats.literals) +
         ", \"short_run\": " + number(reading.stats.short_runs) + ", \"long_run\": " + number(reading.stats.long_runs) + "}";
    o += ", \"error\": null";
  } catch (const Failure& failure) {
    o += ", \"verdict\": \"unreadable\", \"error\": " + json_string(std::string(failure.what()));
  }
  std::fprintf(out, "%s", (o + "}").c_str());
  return good;
}

}  // namespace

bool run_info(const InfoOptions& options, std::FILE* out) {
  if (options.check) {
    bool all = true;
    for (const std::string& path : options.bitmaps) all = check_line(path, out) && all;
    return all;
  }
  if (options.json) {
    bool all = true;
    std::fprintf(out, "[");
    for (std::size_t i = 0; i < options.bitmaps.size(); ++i) {
      std::fprintf(out, i == 0 ? "\n  " : ",\n  ");
      all = json_object(options.bitmaps[i], out) && all;
    }
    std::fprintf(out, options.bitmaps.empty() ? "]\n" : "\n]\n");
    return all;
  }
  bool all = true;
  bool first = true;
  for (const std::string& path : options.bitmaps) {
    if (!first) std::fputc('\n', out);
    first = false;
    try {
      report(options, path, out);
    } catch (const Failure& failure) {
      std::fflush(out);
      std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
      all = false;
    }
  }
  return all;
}

}  // namespace zorvek::cli
