// SPDX-License-Identifier: MIT
// The subcommands: each checks its files, streams its input through the core
// a block or a row at a time, and puts outputs in place only when everything
// succeeded.
#include "commands.hpp"

#include <ZorvekBitmap.h>
#include <fcntl.h>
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
#include "drawing.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "io/conversion.hpp"
#include "io/pixel_encoding.hpp"
#include "io/result_text.hpp"
#include "drawing/drawing_error.hpp"
#include "drawing/pipeline.hpp"
#include "progress.hpp"
#include "read_ahead.hpp"
#include "work_text.hpp"

namespace zorvek::cli {
namespace {

namespace fs = std::filesystem;
using core::BodyForm;
using core::FormVerdict;

// Warnings go to standard error, which keeps them out of a picture, a bitmap or a report written
// to standard output. They change neither what is written nor whether the command succeeds, so
// --quiet can drop them without other effect.
void warn(const Habits& habits, const std::string& message) {
  if (!habits.quiet) std::fprintf(stderr, "zorvek-bitmap: warning: %s\n", message.c_str());
}

// The habits of the tools people know: an existing file is kept unless
// they say otherwise, and a terminal is no place for binary data.
void check_output(const Habits& habits, const std::string& path, bool binary) {
  // Force skips both tests below, the one for an existing file and the one for a terminal. Callers
  // run this before they construct the OutputFile, so that a refusal comes before any output is
  // begun.
  if (habits.force) return;
  if (replaces_a_file(path)) throw Failure(output_name(path) + ": already exists; give -f (--force) to replace it");
  if (binary && path == "-" && ::isatty(STDOUT_FILENO) == 1)
    throw Failure("standard output is a terminal: not writing binary data there; redirect it, or give -f (--force)");
}

// The library's result codes in the library's own words, after the name of
// the file each is about.
void check_result(std::int32_t code, const std::string& work_name, const std::string& bitmap_name) {
  // The two work file codes are put down to the work file, and running out of memory to neither
  // file. Every other code falls to the default and names the bitmap, with the number added.
  // run_convert takes the write failure out before it calls this, since only there is errno still
  // at hand.
  switch (code) {
    case ZORVEK_BITMAP_OK: return;
    case ZORVEK_BITMAP_WORK_OPEN_FAILED:
    case ZORVEK_BITMAP_WORK_READ_FAILED: throw Failure(work_name + ": " + io::result_text(code));
    case ZORVEK_BITMAP_NO_MEMORY: throw Failure(io::result_text(code));
    default: throw Failure(bitmap_name + ": " + io::result_text(code) + " (result code " + std::to_string(code) + ")");
  }
}

std::string pixel_size(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string quoted_header_line(std::span<const std::uint8_t> line) {
  // The line feed is taken off before quoting and named after the closing quote, so that the bytes
  // a, b, LF show as "ab" + LF. The empty() test must come first, because back() on an empty span
  // is undefined.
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
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 0x7F.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

PictureFormat format_of(const RenderOptions& options) {
  // An explicit --format wins, then standard output means PNG, then the extension decides. Without
  // a format, options.output is dereferenced unchecked, so it must be set: run_render calls this
  // only in the branch where an output was given.
  if (options.format) return *options.format;
  if (*options.output == "-") return PictureFormat::png;
  const std::string extension = lowercase_extension(*options.output);
  if (extension == ".png") return PictureFormat::png;
  if (extension == ".pbm") return PictureFormat::pbm;
  throw Failure(output_name(*options.output) + ": cannot tell the picture format; name it .png or .pbm, or give --format",
                kExitUsage);
}

std::string byte_shown(std::uint8_t c) {
  // The longest text is of the kind 0x41 'A', 8 characters and the terminating null. The character
  // itself is shown from 0x20 to 0x7E; control bytes, DEL and bytes above ASCII would upset a
  // terminal line and show as hex alone.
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
void warn_about_text(const ConvertOptions& options, const RandomAccessInput& work, const std::string& name) {
  // The scan serves the warnings alone, so --quiet saves a whole pass over the file.
  if (options.habits.quiet) return;
  WorkTextScan scan;
  std::vector<std::uint8_t> block(std::size_t{1} << 18);
  std::uint64_t offset = 0;
  // The offset moves on by what was actually read, so a short read loses nothing; a read of 0
  // bytes ends the loop. The scan gets the file in consecutive blocks and keeps its own state
  // between them, so a header line or a pair may straddle two blocks.
  for (std::size_t got; (got = work.read_at(offset, block.data(), block.size())) > 0; offset += got)
    scan.feed(std::span<const std::uint8_t>(block.data(), got));
  const auto found = scan.finish();
  const auto say = [&](const std::string& message) { warn(options.habits, name + ": " + message); };
  // Without a line feed there is no image text at all, so the warnings after this one would have
  // nothing to describe.
  if (!found.has_line_feed) {
    say("the work file holds no line feed: all of it (" + plural(found.header_size, "byte", "bytes") +
        ") became the header line, and the image is empty");
    return;
  }
  // header_size counts the line feed, so the CR stands two before the end: for A, B, CR, LF the
  // size is 4 and the CR is at offset 2.
  if (found.header_ends_in_cr)
    say("the header line ends in CR LF (offset " + std::to_string(found.header_size - 2) +
        "): the CR stays in the header line");
  // The low four bits of 'a' (0x61) are 1, not 10, which is why lowercase digits give a wrong
  // picture instead of an error.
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
  // Text that ends in a line break has had its own message just above, so the odd count is not
  // reported a second time. The lone character is the file's last: a header of 5 bytes and 7
  // characters of text put it at offset 5 + 7 - 1 = 11.
  if (found.text_size % 2 == 1 && !found.ends_in_line_break)
    say("the image text has an odd number of characters (" + std::to_string(found.text_size) +
        "): the last byte is made from the lone character at offset " +
        std::to_string(found.header_size + found.text_size - 1) + " and what the pair buffer still holds");
  // The two forms need different amounts when the pixels do not fill whole bytes. A 3 x 3 image
  // has 9 pixels: the plain body takes 2 bytes to hold them all, the packed body covers the 1
  // whole byte.
  const std::uint64_t needed = options.packed ? core::packed_byte_count(options.first_size, options.second_size)
                                              : core::pixel_byte_count(options.first_size, options.second_size);
  // The comparison also guards the subtraction in the message: both numbers are unsigned, and
  // needed - pairs would wrap if there were more pairs than needed.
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
void warn_if_ambiguous(const Habits& habits, const OutputFile& written) {
  // Returning here also spares reading the bitmap again, which is done for the warning alone.
  if (habits.quiet) return;
  const std::string& name = written.name();
  // Opens the bitmap through the descriptor it was written with, since it has not been committed
  // under its final name yet. The stream's buffer must have been flushed first, or the end of the
  // body would be missing here; encode_one does so just before the call.
  BitmapInput bitmap(written.descriptor(), name);
  if (bitmap.body_size() < bitmap.count()) return;  // too short to read as plain
  // The verdict "same" needs no warning either: both readings then give one image, and render
  // needs no --form to choose between them.
  if (bitmap.establish_form().verdict != FormVerdict::ambiguous) return;
  warn(habits, name + ": the packed body takes " + std::to_string(bitmap.body_size()) + " bytes for " +
                   std::to_string(bitmap.count()) + " image bytes, so it also reads as plain, as another image: "
                   "render and info need --form packed for it; a picture like this one is better written plain");
}

}  // namespace

// Scans the work file for the warnings, then lets the library convert it from a second descriptor.
// The library reports by result code, which is turned into a Failure here. The output is committed
// on the last line, so any throw before that leaves it uncommitted.
void run_convert(const ConvertOptions& options) {
  const std::string work_name = input_name(options.work);
  // Read by the library's conversion from a descriptor of ours, never
  // opened for update: a read-only file converts, and a stream is read from
  // its copy (the warnings take a pass of their own).
  const RandomAccessInput work(options.work);
  refuse_same_file(work.fd(), options.output, "work file");
  check_output(options.habits, options.output, true);
  warn_about_text(options, work, work_name);
  OutputFile output(options.output);
  // From the start, as the warnings read it (standard input that is a file
  // may stand elsewhere).
  const int duplicate = ::fcntl(work.fd(), F_DUPFD_CLOEXEC, 0);
  // fdopen takes over the duplicate, so fclose(text) closes that one and leaves work's own
  // descriptor to work. The two share one file position, hence the seek to the start that follows.
  std::FILE* const text = duplicate >= 0 ? ::fdopen(duplicate, "rb") : nullptr;
  if (text == nullptr || std::fseek(text, 0, SEEK_SET) != 0) {
    // errno is saved first, because fclose and close may overwrite it before the message is made.
    // The duplicate is closed through the stream when fdopen succeeded and directly when it did
    // not, so it is closed exactly once either way.
    const int error = errno;
    if (text != nullptr) std::fclose(text);
    else if (duplicate >= 0) ::close(duplicate);
    throw Failure(work_name + ": cannot read: " + std::strerror(error));
  }
  const std::int32_t code = io::convert_stream(text, output.stream(), options.first_size, options.second_size,
                                               options.packed ? BodyForm::packed : BodyForm::plain);
  // Taken before fclose, which may change errno. It is used for a failed write alone; the other
  // codes are explained by the library's text.
  const int error = errno;
  std::fclose(text);
  // Handled ahead of check_result, so that the message can give the system's reason, such as a
  // full disk, in place of a bare result code.
  if (code == ZORVEK_BITMAP_BITMAP_WRITE_FAILED) throw Failure(output.name() + ": cannot write: " + std::strerror(error));
  check_result(code, work_name, output.name());
  commit_outputs({&output});
}

namespace {

// The picture's rows as the reader thread hands them over, started once
// the engine has said what size it needs them at.
class AheadSource : public drawing::RowSource {
 public:
  // The size and orientation are known as soon as the picture is open, so the engine can plan with
  // them. No thread is started yet: that waits for the first row, which leaves reduce_to free to
  // change the picture.
  AheadSource(std::unique_ptr<pictures::PictureReader> picture, ReadCancel* cancel)
      : picture_(std::move(picture)), cancel_(cancel) {
    take_size();
    orientation_ = picture_->orientation();
  }
  // Must come before the first row is asked for, since from then on the reader thread works on the
  // picture. The size is taken again because read_row copies width_ bytes, and a width from before
  // the reduction would run past the row.
  void reduce_to(std::uint32_t width, std::uint32_t height) override {
    picture_->reduce_to(width, height);
    take_size();
  }
  // One byte a pixel, from the reader thread's row into the caller's buffer, which must hold
  // width_ bytes. next_row below serves callers that can use the row in place, and ignores its
  // argument.
  void read_row(std::uint8_t* levels) override { std::memcpy(levels, rows().next(), width_); }
  // Where the reader thread left the row: no copy.
  const std::uint8_t* next_row(std::uint8_t*) override { return rows().next(); }

 private:
  void take_size() {
    width_ = picture_->width();
    height_ = picture_->height();
  }
  ReadAhead& rows() {
    // The first row starts the reading ahead; later calls find it running. Every row goes through
    // here, so the picture is never read from both threads.
    if (!ahead_) ahead_.emplace(*picture_, cancel_);
    return *ahead_;
  }

  std::unique_ptr<pictures::PictureReader> picture_;
  // Not owned: it points into the PictureOpener, which must outlive this source.
  ReadCancel* cancel_;
  std::optional<ReadAhead> ahead_;  // after picture_: its thread ends first
};

// The core's writer hands its output here, straight into the bitmap's stream.
class StreamSink {
 public:
  // One buffer of the largest output the writer makes in a single write, allocated once. commit()
  // writes its first n bytes out at once, after which the writer may fill the same room again.
  explicit StreamSink(OutputFile& stream) : stream_(stream), room_(core::BitmapWriter::kMaxWriteOutput) {}
  std::uint8_t* room() noexcept { return room_.data(); }
  bool commit(std::size_t n) {
    stream_.write(std::span<const std::uint8_t>(room_.data(), n));
    return true;  // a failed write has thrown
  }

 private:
  OutputFile& stream_;
  std::vector<std::uint8_t> room_;
};

// A view and not a copy, so the string must live as long as the span is used.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A pass over a file read at offsets, as a picture's bytes.
class PassSource : public pictures::ByteSource {
 public:
  explicit PassSource(const RandomAccessInput& file) : file_(file) {}
  // Each PassSource keeps its own position and reads at offsets, so two passes over one file do
  // not disturb each other, and neither moves the descriptor's own position. The read_at below
  // leaves at_ alone, so a reader may jump about and still go on reading in sequence.
  std::size_t read(std::uint8_t* data, std::size_t n) override {
    const std::size_t got = file_.read_at(at_, data, n);
    at_ += got;
    return got;
  }
  std::uint64_t random_access_size() const override { return file_.size(); }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
    return file_.read_at(offset, data, n);
  }

 private:
  const RandomAccessInput& file_;
  std::uint64_t at_ = 0;
};

// The preview's format, by its extension as render's output; PNG for "-".
PictureFormat preview_format(const std::string& path) {
  // Throws for an extension it does not know. run_encode calls it early for that refusal alone;
  // encode_one calls it again for the value.
  if (path == "-") return PictureFormat::png;
  const std::string extension = lowercase_extension(path);
  if (extension == ".png") return PictureFormat::png;
  if (extension == ".pbm") return PictureFormat::pbm;
  throw Failure("--preview: " + output_name(path) + ": cannot tell the picture format; name it .png or .pbm", kExitUsage);
}

// The picture opened for the engine, once or twice (PassSource's passes
// over a file in place, or a copy on disk of a stream), and kept for what
// its reader found amiss.
class PictureOpener {
 public:
  PictureOpener(const EncodeOptions& options, const std::string& image, const std::string& name, Progress& progress)
      : name_(name),
        reading_{options.drawing.background, options.orientation, options.drawing.max_memory},
        two_passes_(options.drawing.tone.normalize || options.drawing.threshold == ThresholdChoice::automatic) {
    // Normalizing the tone and choosing the threshold automatically both call for a counting pass
    // before the drawing pass, so the input has to be readable twice. Otherwise one pass over a
    // stream is enough. Exactly one of file_ and stream_ is set from here on, and the other
    // methods rely on that.
    if (two_passes_) {
      file_ = std::make_unique<RandomAccessInput>(image, &progress);
      file_->set_passes(2);
    } else {
      stream_ = std::make_unique<InputStream>(image, &progress);
      // The stream gets the same cancel_ whose address open() gives the AheadSource, which ties
      // the input to the thread that reads it.
      stream_->cancel_with(cancel_);
    }
  }
  int fd() const { return file_ ? file_->fd() : stream_->fd(); }
  // The pipeline calls this back, for the counting pass if there is one and then for the drawing
  // pass. A counting pass needs file_, so it may be asked for only when two_passes_ is set. It
  // returns the plain reader, while the drawing pass returns one that reads ahead on a thread of
  // its own.
  std::unique_ptr<drawing::RowSource> open(bool counting_only) {
    // A copy, so that the flag for one pass does not carry over to the next.
    pictures::ReadOptions reading = reading_;
    reading.counting_only = counting_only;
    if (counting_only) {
      // Held in a member because the reader takes its source by reference: a local would be gone
      // before the first row is read.
      first_ = std::make_unique<PassSource>(*file_);
      return pictures::open_picture(*first_, name_, reading);
    }
    if (two_passes_) {
      // Passes are numbered from 0, so this is the second of the two set in the constructor. The
      // new PassSource begins at offset 0 again, whatever the counting pass had read.
      file_->start_pass(1);
      pass_ = std::make_unique<PassSource>(*file_);
    }
    // pass_ is set when there are two passes, and otherwise the stream is read directly. The cast
    // gives both arms of the conditional one type, the common base.
    auto picture = pictures::open_picture(pass_ ? static_cast<pictures::ByteSource&>(*pass_) : *stream_, name_, reading);
    // Taken before the move below gives the reader away. The pointer holds good only while the
    // pipeline keeps its source, so warning() must be asked before the pipeline is destroyed.
    picture_ = picture.get();
    return std::make_unique<AheadSource>(std::move(picture), &cancel_);
  }
  // After the drawing: what the picture's reader found amiss that cost no pixel.
  std::string warning() const { return picture_ != nullptr ? picture_->warning() : std::string(); }

 private:
  std::string name_;
  pictures::ReadOptions reading_;
  bool two_passes_;
  ReadCancel cancel_;
  // On the heap, not in optionals: GCC 12 takes an optional's virtual
  // table for one that may be read uninitialized, under the sanitizers.
  std::unique_ptr<RandomAccessInput> file_;
  std::unique_ptr<PassSource> first_, pass_;
  std::unique_ptr<InputStream> stream_;
  pictures::PictureReader* picture_ = nullptr;  // owned by the pipeline
};

// Encodes one image in a fixed order: clashes between names, the image opened, checks against
// existing files, the size from the pipeline, and only then the outputs. The image bytes go to the
// writer, the preview and the work file side by side. All the outputs are committed together at
// the end, so a throw on the way leaves none of them committed.
void encode_one(const EncodeOptions& options, const std::string& image, const std::string& output_path,
                const std::string* preview_path, const std::string& progress_label) {
  // Without --header the line is the image's file name alone, without its folder: a/cat.png gives
  // cat.png. Standard input, which has no name, gives "stdin".
  const std::string header =
      options.header.value_or(image == "-" ? "stdin" : fs::path(image).filename().string());
  if (options.work && may_be_one_output(output_path, *options.work))
    throw Failure(output_name(*options.work) + ": is also the bitmap file; write the work file elsewhere", kExitUsage);
  if (preview_path != nullptr &&
      (may_be_one_output(output_path, *preview_path) || (options.work && may_be_one_output(*options.work, *preview_path))))
    throw Failure(output_name(*preview_path) + ": is also the bitmap or the work file; write the preview elsewhere",
                  kExitUsage);
  const std::string name = input_name(image);
  Progress progress(options.habits.progress && !options.habits.quiet, "encoding " + progress_label);
  // Declared before the pipeline and so destroyed after it. The pipeline's source points to the
  // opener's cancel flag, and its reader to the opener's file or stream.
  PictureOpener opener(options, image, name, progress);
  const int input_fd = opener.fd();
  // The open descriptor is compared with each output path, so that another name for the image,
  // such as a link, can be recognized too. This stands before any OutputFile is made.
  refuse_same_file(input_fd, output_path, "image");
  if (options.work) refuse_same_file(input_fd, *options.work, "image");
  if (preview_path != nullptr) refuse_same_file(input_fd, *preview_path, "image");
  check_output(options.habits, output_path, true);
  // The work file is text, so it may be written to a terminal; the bitmap and the preview may not,
  // unless forced.
  if (options.work) check_output(options.habits, *options.work, false);
  if (preview_path != nullptr) check_output(options.habits, *preview_path, true);
  if (is_picture_name(output_path))
    warn(options.habits, output_name(output_path) +
                             ": a bitmap file is written there, not a picture; bitmap files are named .zbm");

  // The engine's refusals name the picture and the tool's options.
  const auto refused = [&](const drawing::DrawingError& error) {
    return Failure(name + ": " + error.words(drawing::kFlagSpelling));
  };
  std::optional<drawing::Pipeline> pipeline;
  try {
    // The constructor calls the opener back, so the image is opened here and the counting pass,
    // when there is one, belongs here too. Options the engine cannot honour come out as a
    // DrawingError, reworded by refused() to name the picture.
    pipeline.emplace(options.drawing, [&](bool counting_only) { return opener.open(counting_only); });
  } catch (const drawing::DrawingError& error) {
    throw refused(error);
  }
  const std::uint32_t width = pipeline->width();
  const std::uint32_t height = pipeline->height();
  // The bitmap's header keeps its sizes in 16 bits, so the casts keep the values as long as
  // neither side is over 65535.
  const auto w16 = static_cast<std::uint16_t>(width);
  const auto h16 = static_cast<std::uint16_t>(height);
  // The automatic form is decided by the whole image: held, within --max-memory.
  const bool automatic = options.drawing.form == drawing::Form::automatic;
  // Checked before the outputs are made: an image too large to hold is refused with nothing begun.
  if (automatic) {
    try {
      io::check_image_held(*pipeline, options.drawing.max_memory, "the image, whole, for --form auto");
    } catch (const drawing::DrawingError& error) {
      throw refused(error);
    }
  }

  // The outputs are constructed only now, after the picture has been opened and its size and
  // memory needs accepted.
  OutputFile bitmap_stream(output_path);
  std::optional<OutputFile> work_stream;
  if (options.work) work_stream.emplace(*options.work);
  std::optional<OutputFile> preview_stream;
  std::optional<Drawing> preview;
  if (preview_path != nullptr) {
    preview_stream.emplace(*preview_path);
    preview.emplace(preview_format(*preview_path), width, height, options.scale, preview_stream->stream(),
                    preview_stream->name());
  }

  // Image bytes into the core's writer: the picture is never held. The
  // text a host would write is made only for --work.
  BodyForm form = options.drawing.form == drawing::Form::packed ? BodyForm::packed : BodyForm::plain;
  // Optional because the writer needs the body's form from the start, and with --form auto that is
  // known only once the whole image has been held. start() constructs it.
  std::optional<core::BitmapWriter> writer;
  StreamSink sink(bitmap_stream);
  std::uint64_t preview_bytes = 0;
  // Must run once before the first feed_bytes, and after form has its final value, since both the
  // writer and the preview's limit depend on it.
  const auto start = [&] {
    writer.emplace(w16, h16, form, core::KernelPaths{}, core::BodyInput::image_bytes);
    // The preview draws the image bytes the bitmap file holds: a packed
    // body only its count of them, the pixels after it white, as render
    // draws them.
    preview_bytes = form == BodyForm::packed ? core::packed_byte_count(w16, h16) : core::pixel_byte_count(w16, h16);
    // The line feed ends the header line. run_encode refuses a --header that holds one itself, as
    // everything after it would be taken for image data. The same line goes to the bitmap and to
    // the work file.
    const std::string header_line = header + "\n";
    core::feed_writer(*writer, bytes_of(header_line), sink);
    if (work_stream) work_stream->write(bytes_of(header_line));
  };
  std::vector<std::uint8_t> text;
  // The one place image bytes pass through, whether in cuts from the pipeline or all at once when
  // the image was held. start() must have run, because the writer is dereferenced here.
  const auto feed_bytes = [&](std::span<const std::uint8_t> bytes) {
    core::feed_writer(*writer, bytes, sink);
    if (preview && preview_bytes > 0) {
      // Cuts off what the bitmap will not hold. A packed 3 x 3 image arrives as 2 bytes while
      // preview_bytes is 1: the first byte is drawn, the count falls to 0, and the second is kept
      // from the preview though the writer still gets it.
      const auto drawn = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), preview_bytes)));
      preview->feed(drawn);
      preview_bytes -= drawn.size();
    }
    if (work_stream) {
      // Two characters for each byte, so 0x3F becomes "3F". The vector is kept between calls,
      // which saves an allocation for each cut.
      text.resize(2 * bytes.size());
      core::encode_image_text(bytes, text.data());
      work_stream->write(text);
    }
  };
  try {
    // hold_image runs the whole pipeline and settles the form, which must be stored before start()
    // uses it. With a form given, the writer can start first and the image passes through in cuts
    // without being held.
    if (automatic) {
      const io::HeldImage held = io::hold_image(*pipeline, drawing::Form::automatic);
      form = held.form;
      start();
      feed_bytes(held.bytes);
    } else {
      start();
      pipeline->run(feed_bytes);
    }
  } catch (const drawing::DrawingError& error) {
    throw refused(error);
  }
  // The reader thread has ended: what it found amiss that cost no pixel.
  if (const std::string amiss = opener.warning(); !amiss.empty()) {
    // The progress line is wiped first, so that the warning does not land in the middle of it.
    progress.clear();
    warn(options.habits, name + ": " + amiss + "; no image data is missing");
  }
  // The packed body covers whole bytes only.
  if (form == BodyForm::packed && pipeline->partial_black() > 0) {
    // Integer division rounds down to whole bytes: 5 x 5 is 25 pixels, and 25 / 8 * 8 keeps 24.
    // The warning is given only when a dropped pixel is black, since a dropped white one is drawn
    // white anyway. Widening before multiplying keeps the product in 64 bits.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    warn(options.habits, name + ": " + pixel_size(width, height) +
                             " is not a multiple of 8 pixels; the packed form keeps the first " +
                             std::to_string(pixels / 8 * 8) + " and drops " +
                             std::to_string(pipeline->partial_black()) + " black pixel(s) after them");
  }
  // Has to follow the last image byte: it lets the writer complete the body and hand its remaining
  // output to the sink.
  core::finish_writer(*writer, sink);
  progress.clear();

  if (preview) preview->finish();

  // Flushed before the check for ambiguity, which reads the file back through its descriptor, and
  // before the commit, so that a write that fails late still stops every output.
  bitmap_stream.flush();
  if (work_stream) work_stream->flush();
  if (preview_stream) preview_stream->flush();
  // With --form auto the form was already chosen by looking at the whole image, so the file is not
  // read back.
  if (form == BodyForm::packed && !automatic) warn_if_ambiguous(options.habits, bitmap_stream);
  // Collected for a single call, so that no output is committed before all of them have been
  // written and flushed.
  std::vector<OutputFile*> outputs{&bitmap_stream};
  if (work_stream) outputs.push_back(&*work_stream);
  if (preview_stream) outputs.push_back(&*preview_stream);
  commit_outputs(outputs);
}

// Where each of several inputs writes: beside it, or in the directory
// given, under its name with the extension; for one input, -o if given.
std::vector<std::string> outputs_for(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                                     const std::optional<std::string>& output_dir, const std::string& extension) {
  // A given output is used as it stands, without applying the extension, and can serve one input
  // only.
  if (output) {
    if (inputs.size() > 1)
      throw Failure("-o (--output) names one output, and " + std::to_string(inputs.size()) +
                        " inputs are given; give -O (--output-dir) DIR, or no -o to write beside each input",
                    kExitUsage);
    return {*output};
  }
  // One name for each input, in the inputs' order: for_each_input and the previews pair them by
  // index.
  std::vector<std::string> outputs;
  for (const std::string& input : inputs) {
    if (input == "-") throw Failure("standard input has no name to write beside: give -o", kExitUsage);
    // The last extension is replaced, not added to: a/cat.png becomes cat.zbm. So cat.png and
    // cat.jpg in one folder ask for the same output, which the loop below refuses.
    fs::path path = fs::path(input).filename().replace_extension(extension);
    // With -O out the name becomes out/cat.zbm, and without it a/cat.zbm. The input's folders are
    // not recreated under -O, so inputs of the same name from different folders clash there as
    // well.
    path = output_dir ? fs::path(*output_dir) / path : fs::path(input).parent_path() / path;
    outputs.push_back(path.string());
  }
  // Two inputs that would write one file: refused before anything is written.
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (fs::path(outputs[i]).lexically_normal() == fs::path(outputs[k]).lexically_normal() ||
          may_be_one_output(outputs[i], outputs[k]))
        throw Failure(input_name(inputs[k]) + " and " + input_name(inputs[i]) + " would both write " +
                          output_name(outputs[i]),
                      kExitUsage);
  return outputs;
}

// -O names a folder that may not be there yet, as the other tools that take it do.
void make_output_dir(const std::optional<std::string>& dir) {
  if (!dir) return;
  std::error_code error;
  // A folder that already exists is no error here, though the call returns false for it; that is
  // why the error code is tested and not the result.
  fs::create_directories(*dir, error);
  if (error) throw Failure(output_name(*dir) + ": cannot create the folder: " + error.message());
  if (!fs::is_directory(*dir, error)) throw Failure(output_name(*dir) + ": is not a folder");
}

// Runs one command's work for each input; a failure is a line, and the
// others still run. Returns whether all succeeded.
template <class Each>
bool for_each_input(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, Each&& each) {
  // A single input's exceptions go through to the caller, which keeps the exit code they carry.
  // The label has no count, and no summary follows.
  if (inputs.size() == 1) {
    each(inputs[0], outputs[0], input_name(inputs[0]));
    return true;
  }
  std::size_t failed = 0;
  // The catch clauses run from the particular to the general. Failure and PictureError are printed
  // as they are; for anything else the input's name is put in front. Whatever the input threw has
  // been unwound by then, its files closed, before the next one begins.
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
    } catch (const std::exception& failure) {
      // Out of memory too: the next file may well fit, this one's memory
      // being freed by now.
      std::fprintf(stderr, "zorvek-bitmap: %s: %s\n", input_name(inputs[i]).c_str(), what_failed(failure).c_str());
      ++failed;
    }
  }
  if (failed > 0)
    std::fprintf(stderr, "zorvek-bitmap: %zu of %zu files failed\n", failed, inputs.size());
  return failed == 0;
}

}  // namespace

// Refuses options that contradict each other before any input is opened: one name for several
// inputs, or two outputs on standard output. These throw with the usage exit code even when there
// are many inputs, since they come ahead of for_each_input and its per-file handling.
bool run_encode(const EncodeOptions& options) {
  if (options.work && options.images.size() > 1)
    throw Failure("--work names one work file, and " + std::to_string(options.images.size()) + " inputs are given",
                  kExitUsage);
  if (options.work && *options.work == "-" && options.output && *options.output == "-")
    throw Failure("the bitmap and the work file cannot both go to standard output", kExitUsage);
  if (options.preview && *options.preview == "-" &&
      ((options.output && *options.output == "-") || (options.work && *options.work == "-")))
    throw Failure("the preview cannot go to standard output with the bitmap or the work file", kExitUsage);
  if (options.preview && options.images.size() > 1)
    throw Failure("--preview names one picture, and " + std::to_string(options.images.size()) +
                      " inputs are given; give --preview-dir DIR",
                  kExitUsage);
  // Called for its refusal alone: an extension it cannot place stops the command here, before a
  // picture has been read.
  if (options.preview) preview_format(*options.preview);
  if (options.header && options.header->find('\n') != std::string::npos)
    throw Failure("--header: the header line cannot hold a line feed", kExitUsage);
  // As compressors do: a picture is not typed in, and a prompt would wait.
  if (std::find(options.images.begin(), options.images.end(), "-") != options.images.end() && ::isatty(STDIN_FILENO) == 1)
    throw Failure("standard input is a terminal: not reading a picture from it; redirect it, or name a file", kExitUsage);
  const auto outputs = outputs_for(options.images, options.output, options.output_dir, ".zbm");
  std::vector<std::string> previews;
  // Stays empty when no preview is wanted, and otherwise holds one name for each image. The
  // default extension .png matters for --preview-dir; a name given by --preview is kept.
  if (options.preview || options.preview_dir)
    previews = outputs_for(options.images, options.preview, options.preview_dir, ".png");
  // The folders are created after all names have been checked, so a refused command leaves no new
  // folder behind.
  make_output_dir(options.output_dir);
  make_output_dir(options.preview_dir);
  std::size_t next = 0;  // for_each_input calls once an input, in order
  return for_each_input(options.images, outputs, [&](const std::string& image, const std::string& output,
                                                     const std::string& label) {
    const std::string* preview = previews.empty() ? nullptr : &previews[next];
    // Advanced before the encoding, which may throw: the next image must get its own preview name
    // even if this one failed.
    ++next;
    encode_one(options, image, output, preview, label);
  });
}

namespace {

// Draws one bitmap: settles the body's form, says what will be missing or left over, then streams
// the body through the drawing. The output is made once all refusals about size and form are past,
// and committed last.
void render_one(const RenderOptions& options, PictureFormat format, const std::string& bitmap_path,
                const std::string& output_path, const std::string& progress_label) {
  Progress progress(options.habits.progress && !options.habits.quiet, "rendering " + progress_label);
  BitmapInput bitmap(bitmap_path, &progress);
  refuse_same_file(bitmap.fd(), output_path, "bitmap file");
  check_output(options.habits, output_path, true);
  const std::string& name = bitmap.name();
  const std::uint16_t width = bitmap.header().first_size;
  const std::uint16_t height = bitmap.header().second_size;
  // A side of 0 is valid in a header but gives no picture, so it is refused before an output is
  // begun.
  if (width == 0 || height == 0)
    throw Failure(name + ": the image is " + pixel_size(width, height) + " pixels: nothing to render");

  BodyForm form = options.form == FormChoice::packed ? BodyForm::packed : BodyForm::plain;
  // Establishing the form reads the whole body, and drawing reads it again, hence two passes for
  // the progress. With --form given the first is skipped, and the body is read in that form.
  if (options.form == FormChoice::automatic) {
    bitmap.set_passes(2);
    const auto reading = bitmap.establish_form();
    // These two verdicts name no single form to draw in. "same" passes: both readings give the
    // same image, so whichever form() returns will do.
    if (reading.verdict == FormVerdict::ambiguous || reading.verdict == FormVerdict::damaged) {
      progress.clear();
      throw Failure(form_failure(name, reading, bitmap.header().body_offset));
    }
    form = reading.form();
  }
  // A packed body unpacks to count() bytes whatever its length in the file, whereas a plain body
  // is the image bytes themselves.
  const std::uint64_t image_bytes = form == BodyForm::packed ? bitmap.count() : bitmap.body_size();
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // A plain body of 5 bytes for a 10 x 10 image holds min(100, 40) = 40 pixels, and the other 60
  // are drawn white. Packed, the same image has a count of 12 bytes, so 96 pixels come from the
  // body and the last 4 are white.
  const std::uint64_t held = std::min(pixels, image_bytes * 8);
  if (held < pixels)
    warn(options.habits, name + ": the body holds " + std::to_string(held) + " of the " + pixel_size(width, height) +
                             " pixels; the rest are drawn white");
  // The condition also keeps the unsigned subtraction below from wrapping. The surplus is passed
  // over because read_image hands on a plain body up to pixel_bytes() only.
  if (form == BodyForm::plain && bitmap.body_size() > bitmap.pixel_bytes())
    warn(options.habits, name + ": " + std::to_string(bitmap.body_size() - bitmap.pixel_bytes()) +
                             " byte(s) follow the image in the plain body; they are not drawn");

  OutputFile stream(output_path);
  Drawing drawing(format, width, height, options.scale, stream.stream(), output_name(output_path));
  // The body arrives in cuts that need not match rows. A malformed packed record throws from here,
  // when part of the picture may have been written; the commit below is then never reached.
  bitmap.read_image(form, [&](std::span<const std::uint8_t> bytes) { drawing.feed(bytes); });
  drawing.finish();
  progress.clear();
  stream.flush();
  commit_outputs({&stream});
}

}  // namespace

// With -o the format comes from --format or from the output's name. Without it the order is
// reversed: the format, PNG by default, decides the extension of each output's name.
bool run_render(const RenderOptions& options) {
  if (options.output) {
    const PictureFormat format = format_of(options);
    // The empty extension is never applied: with an output given, outputs_for either returns that
    // name or refuses several inputs.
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

// Prints what is known of one bitmap. An ambiguous or damaged body is reported and not thrown, so
// it does not count as a failure here; a file that cannot be read, or one that does not fit a
// given --form packed, throws.
void report(const InfoOptions& options, const std::string& path, std::FILE* out) {
  BitmapInput bitmap(path);
  const auto& h = bitmap.header();
  const std::uint64_t pixels = std::uint64_t{h.first_size} * h.second_size;

  // reading stays empty when --form plain is given, which spares the pass over the body. form
  // stays empty when the automatic choice finds the body ambiguous or damaged. The parts below
  // that need either one test for it.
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

  // Stands before the first line is printed, so a refused file leaves no partial report. The
  // error's position counts from the start of the body, so body_offset is added to give a place in
  // the file.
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
    // min() keeps the unsigned difference from wrapping when the body is shorter than
    // pixel_bytes(): a body of 1 byte against 2 gives 1 - 1 = 0 bytes past the image.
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
  // An empty form compares unequal to plain, so an ambiguous body gets its record counts too, as
  // long as its packed reading fits.
  if (reading && reading->packed_fits() && form != BodyForm::plain) {
    const auto& stats = reading->stats;
    std::fprintf(out, "records:     %" PRIu64 " literal, %" PRIu64 " short run, %" PRIu64 " long run\n", stats.literals,
                 stats.short_runs, stats.long_runs);
    // An empty body would divide by zero and is shown as 1.00. Otherwise 1000 image bytes in 250
    // body bytes give 4.00.
    const double ratio =
        bitmap.body_size() == 0 ? 1.0 : static_cast<double>(bitmap.count()) / static_cast<double>(bitmap.body_size());
    std::fprintf(out, "packing:     %" PRIu64 " image bytes in %" PRIu64 " body bytes, ratio %.2f\n", bitmap.count(),
                 bitmap.body_size(), ratio);
  }
  // Without a form the number of pixels held is not known, so the line is left out. The reckoning
  // is the same as in render_one.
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

// These words are the values of "verdict" in the JSON output, so changing one changes what its
// readers see. The switch has no default, which lets a compiler point out a verdict added later;
// the return after it covers values outside the enumeration.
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

// "same" counts as established: the form is open, but the image is not in doubt. Both --check and
// --json take their success from this.
bool established(FormVerdict verdict) { return verdict != FormVerdict::ambiguous && verdict != FormVerdict::damaged; }

// One line a file: its verdict, and whether the form is established.
bool check_line(const std::string& path, std::FILE* out) {
  // Every outcome ends as one line: an exception derived from std::exception becomes its text, so
  // one bad file does not stop the check of the others. good stays false unless the verdict was
  // reached and establishes a form.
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
  } catch (const std::exception& failure) {
    line = input_name(path) + ": " + what_failed(failure);
  }
  std::fprintf(out, "%s: %s\n", good ? "ok" : "FAILED", line.c_str());
  return good;
}

// The flag passed to shown_text is what sets this apart from quoted_header_line, which shows a
// line to a person; here the result has to stand inside JSON.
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
  // The name exactly: as text where it is UTF-8 (else null), and its bytes.
  const std::string given = path == "-" ? "standard input" : path;
  std::string o = "{\"file\": " + exact_json_string(bytes_of_text(given)).value_or("null") + ", \"file_hex\": \"" +
                  hex_of(bytes_of_text(path)) + "\"";
  bool good = false;
  // Everything read from the file is read before the first field is appended. A failure to read
  // therefore leaves just the file's name in the object, and the handlers below can add "verdict"
  // and "error" without repeating a key.
  try {
    BitmapInput bitmap(path);
    const auto& h = bitmap.header();
    const auto reading = bitmap.establish_form();
    good = established(reading.verdict);
    constexpr std::size_t kShown = std::size_t{1} << 16;
    auto line = bitmap.header_line(kShown);
    // The last byte counts as the ending line feed only when the whole line was fetched; a longer
    // line is cut at 65536 bytes. The line feed is then removed, and reported by header_line_lf
    // instead.
    const bool has_lf = line.size() == h.header_size && !line.empty() && line.back() == '\n';
    if (has_lf) line.pop_back();
    std::string hex;
    for (const std::uint8_t b : line) {
      char pair[3];
      // Two digits with a leading zero, so a byte 0x0A gives "0a" and the text can be split back
      // into pairs. The third char is for the terminating null.
      std::snprintf(pair, sizeof pair, "%02x", b);
      hex += pair;
    }
    const auto number = [](std::uint64_t n) { return std::to_string(n); };
    o += ", \"header_line\": " + json_string(line) + ", \"header_line_hex\": \"" + hex + "\"";
    o += ", \"header_line_size\": " + number(h.header_size);
    o += std::string(", \"header_line_lf\": ") + (has_lf ? "true" : "false");
    // The removed line feed is added back for the comparison: a header of 5 bytes leaves 4 in
    // line, and 4 + 1 = 5 says it is whole.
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
    // The position means something only when both readings fit and differ, so the other verdicts
    // give null. The key is present in each case, which keeps the fields the same for every
    // readable file.
    o += ", \"first_difference\": " +
         (reading.verdict == FormVerdict::ambiguous ? number(reading.first_difference) : std::string("null"));
    o += ", \"records\": {\"literal\": " + number(reading.stats.literals) +
         ", \"short_run\": " + number(reading.stats.short_runs) + ", \"long_run\": " + number(reading.stats.long_runs) + "}";
    o += ", \"error\": null";
  } catch (const Failure& failure) {
    o += ", \"verdict\": \"unreadable\", \"error\": " + json_string(std::string(failure.what()));
  } catch (const std::exception& failure) {
    o += ", \"verdict\": \"unreadable\", \"error\": " + json_string(input_name(path) + ": " + what_failed(failure));
  }
  // Written in one piece once the object is complete. An ambiguous or damaged body has "error"
  // null and still returns false, since its form is not established.
  std::fprintf(out, "%s", (o + "}").c_str());
  return good;
}

}  // namespace

// Three kinds of report, --check taking precedence over --json. In each, a file that fails is
// noted and the rest still follow. The result is false if any failed, but an ambiguous or damaged
// body counts as a failure only for the first two.
bool run_info(const InfoOptions& options, std::FILE* out) {
  if (options.check) {
    bool all = true;
    // The call stands to the left of && on purpose: the other way round, the first failure would
    // keep the remaining files from being checked at all.
    for (const std::string& path : options.bitmaps) all = check_line(path, out) && all;
    return all;
  }
  if (options.json) {
    bool all = true;
    std::fprintf(out, "[");
    for (std::size_t i = 0; i < options.bitmaps.size(); ++i) {
      // The comma goes before each object but the first, so none trails the last one. With no
      // files the output is [] on one line.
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
      // Flushed before the message goes to standard error, so that when both end in one place the
      // failure appears after what was already printed of this file and not ahead of it.
      std::fflush(out);
      std::fprintf(stderr, "zorvek-bitmap: %s\n", failure.what());
      all = false;
    } catch (const std::exception& failure) {
      std::fflush(out);
      std::fprintf(stderr, "zorvek-bitmap: %s: %s\n", input_name(path).c_str(), what_failed(failure).c_str());
      all = false;
    }
  }
  return all;
}

}  // namespace zorvek::cli
