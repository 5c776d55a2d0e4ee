// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo, a row at a time. Grey, YCbCr and RGB come out
// of the library as grey (it takes the luma, with the JPEG weights, and
// skips the colour planes); CMYK, which it will not turn into grey, comes
// out as CMYK and is turned here. A progressive file is held by the library
// as coefficients until its last scan. The camera's orientation is read
// from the EXIF block with libexif.
//
// libjpeg reports errors by longjmp, as libpng does: each call into it sits
// in a function of its own that holds nothing with a destructor. Its
// warnings that mean missing or corrupt image data (a file that ends early,
// a damaged scan) are errors here: a damaged photo is refused, not drawn
// with grey bands. Those that cost no pixel (stray bytes between segments,
// an odd header segment) are kept as the picture's warning.
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, whose types it uses

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg sees only this
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX] = "unknown error";
  std::exception_ptr input_failure;  // the input failed, not the picture: thrown as it was
  std::string* warning;              // the reader's: the first harmless warning
  unsigned more_warnings = 0;        // and how many followed it
};

// Warnings after which every pixel is still as the file holds it.
bool loses_no_data(const jpeg_error_mgr& error) {
  switch (error.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
      // Bytes between segments, skipped; but before a restart marker they
      // are what is left of damaged entropy-coded data.
      return error.msg_parm.i[1] < JPEG_RST0 || error.msg_parm.i[1] > JPEG_RST0 + 7;
    case JWRN_JFIF_MAJOR:       // a JFIF segment of a later revision
    case JWRN_ADOBE_XFORM:      // an Adobe segment's unknown transform: YCbCr is taken
    case JWRN_NOT_SEQUENTIAL:   // odd scan parameters, decoded as sequential
      return true;
    default: return false;
  }
}

extern "C" void on_jpeg_error(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->text);
  std::longjmp(error->jump, 1);
}

extern "C" void on_jpeg_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // tracing
  if (!loses_no_data(*cinfo->err)) on_jpeg_error(cinfo);
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (!error->warning->empty()) {
    ++error->more_warnings;
    return;
  }
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  // Said once, by the caller, as a warning.
  const char* said = std::strncmp(text, "Warning: ", 9) == 0 ? text + 9 : text;
  *error->warning = said;
}

struct SourceManager {
  jpeg_source_mgr pub;  // first: libjpeg sees only this
  BufferedSource* in;
  ErrorManager* error;
  std::uint8_t buffer[1 << 16];
};

extern "C" void init_source(j_decompress_ptr) {}
extern "C" void term_source(j_decompress_ptr) {}

extern "C" boolean fill_input_buffer(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<SourceManager*>(cinfo->src);
  std::size_t got = 0;
  bool failed = false;
  try {
    got = source->in->read(source->buffer, sizeof source->buffer);
  } catch (...) {
    // Exceptions cannot pass through libjpeg's C frames: carried past them.
    source->error->input_failure = std::current_exception();
    failed = true;
  }
  if (failed) std::longjmp(source->error->jump, 1);
  if (got == 0) {
    // The file ends early: libjpeg's own message, and with it the end.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    static const std::uint8_t kEnd[] = {0xFF, JPEG_EOI};
    source->pub.next_input_byte = kEnd;
    source->pub.bytes_in_buffer = sizeof kEnd;
    return TRUE;
  }
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = got;
  return TRUE;
}

extern "C" void skip_input_data(j_decompress_ptr cinfo, long count) {
  auto* source = &reinterpret_cast<SourceManager*>(cinfo->src)->pub;
  while (count > 0) {
    if (source->bytes_in_buffer == 0) fill_input_buffer(cinfo);
    const auto skip = std::min(static_cast<std::size_t>(count), source->bytes_in_buffer);
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
    count -= static_cast<long>(skip);
  }
}

// Owns libjpeg's structure, also when a constructor that made it throws.
struct Decompress {
  jpeg_decompress_struct cinfo{};
  bool created = false;
  Decompress() = default;
  Decompress(const Decompress&) = delete;
  Decompress& operator=(const Decompress&) = delete;
  ~Decompress() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

class JpegReader : public PictureReader {
 public:
  JpegReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : source_(std::move(source)), name_(name) {
    manager_ = std::make_unique<SourceManager>();
    cinfo_.err = jpeg_std_error(&error_.pub);
    error_.pub.error_exit = on_jpeg_error;
    error_.pub.emit_message = on_jpeg_message;
    error_.warning = &warning_;
    manager_->in = source_.get();
    manager_->error = &error_;
    manager_->pub.init_source = init_source;
    manager_->pub.fill_input_buffer = fill_input_buffer;
    manager_->pub.skip_input_data = skip_input_data;
    manager_->pub.resync_to_restart = jpeg_resync_to_restart;
    manager_->pub.term_source = term_source;
    if (!create()) throw std::bad_alloc();
    decompress_.created = true;
    if (!read_header()) fail();
    if (jpeg_has_multiple_scans(&cinfo_) != 0) {
      // A progressive file (or one of several scans) is held as its
      // coefficients until the last scan: 128 bytes a block of every
      // component, in whole blocks of the component's sampling.
      std::uint64_t coefficients = 0;
      for (int c = 0; c < cinfo_.num_components; ++c) {
        const jpeg_component_info& component = cinfo_.comp_info[c];
        const auto whole = [](std::uint64_t blocks, int factor) {
          const auto f = static_cast<std::uint64_t>(std::max(factor, 1));
          return (blocks + f - 1) / f * f;
        };
        coefficients += whole(component.width_in_blocks, component.h_samp_factor) *
                        whole(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
      }
      check_held(coefficients, options, name_, "the coefficients of a progressive JPEG");
    }
    // libjpeg's own count, should it find more to hold than that: past it,
    // it fails with its own message rather than allocate.
    if (options.max_held_bytes != 0)
      cinfo_.mem->max_memory_to_use =
          static_cast<long>(std::min<std::uint64_t>(options.max_held_bytes + options.max_held_bytes / 4, LONG_MAX));
    if (options.orientation)
      for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
          orientation_ = exif_orientation(m->data, m->data_length);
          break;
        }
    cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
    // Adobe's programs write CMYK inverted (255 is no ink) and say so in
    // their marker; what libjpeg hands out is as it was written.
    inverted_ = cinfo_.saw_Adobe_marker != 0;
    if (!set_scale(1)) fail();
    check_readable(width_, height_, name_);
  }

  void reduce_to(std::uint32_t width, std::uint32_t height) override {
    if (started_) return;
    // libjpeg-turbo's reduced scales decode only the coefficients they
    // need: a fraction of the work of the whole picture.
    unsigned denom = 1;
    for (unsigned d : {8U, 4U, 2U}) {
      if ((cinfo_.image_width + d - 1) / d >= width && (cinfo_.image_height + d - 1) / d >= height) {
        denom = d;
        break;
      }
    }
    if (!set_scale(denom)) fail();
  }

  void read_row(std::uint8_t* levels) override {
    if (!started_) {
      if (!start()) fail();
      started_ = true;
      if (cmyk_) samples_.resize(std::size_t{width_} * 4);
    }
    if (!read_line(cmyk_ ? samples_.data() : levels)) fail();
    if (cmyk_) {
      const std::uint8_t flip = inverted_ ? 0 : 0xFF;
      const std::uint8_t* p = samples_.data();
      for (std::uint32_t x = 0; x < width_; ++x, p += 4)
        levels[x] = grey_of_inverted_cmyk(p[0] ^ flip, p[1] ^ flip, p[2] ^ flip, p[3] ^ flip);
    }
    if (++y_ == height_) {
      if (!finish()) fail();
      if (error_.more_warnings > 0) {
        char more[48];
        std::snprintf(more, sizeof more, " (and %u more warning%s)", error_.more_warnings,
                      error_.more_warnings > 1 ? "s" : "");
        warning_ += more;
      }
    }
  }

 private:
  [[noreturn]] void fail() const {
    if (error_.input_failure) std::rethrow_exception(error_.input_failure);
    throw PictureError(name_ + ": not a valid JPEG image: " + error_.text);
  }

  bool create() {
    if (setjmp(error_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    return true;
  }

  bool read_header() {
    if (setjmp(error_.jump)) return false;
    cinfo_.src = &manager_->pub;
    jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo_, TRUE);
    return true;
  }

  bool set_scale(unsigned denom) {
    if (setjmp(error_.jump)) return false;
    cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_GRAYSCALE;
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = denom;
    jpeg_calc_output_dimensions(&cinfo_);
    width_ = cinfo_.output_width;
    height_ = cinfo_.output_height;
    return true;
  }

  bool start() {
    if (setjmp(error_.jump)) return false;
    jpeg_start_decompress(&cinfo_);
    return true;
  }

  bool read_line(std::uint8_t* out) {
    if (setjmp(error_.jump)) return false;
    JSAMPROW row = out;
    // Our source never suspends: a row not read is a row the file lacks.
    if (jpeg_read_scanlines(&cinfo_, &row, 1) == 1) return true;
    std::snprintf(error_.text, sizeof error_.text, "row %u cannot be read", unsigned{y_} + 1);
    return false;
  }

  bool finish() {
    if (setjmp(error_.jump)) return false;
    jpeg_finish_decompress(&cinfo_);
    return true;
  }

  std::unique_ptr<BufferedSource> source_;
  std::string name_;
  ErrorManager error_;
  std::unique_ptr<SourceManager> manager_;
  Decompress decompress_;
  jpeg_decompress_struct& cinfo_ = decompress_.cinfo;
  bool started_ = false, cmyk_ = false, inverted_ = false;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> samples_;  // a CMYK row
};

}  // namespace

std::unique_ptr<PictureReader> open_jpeg(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options) {
  return std::make_unique<JpegReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
