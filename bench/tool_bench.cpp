// SPDX-License-Identifier: MIT
// The command-line tool against libpng alone, on a page-like greyscale PNG
// the bench makes (text bands, bars, blank paper; ink and paper in two greys,
// so that dithering has error to spread).
//
// For each size: (a) libpng alone decodes the PNG row by row into grey and
// thresholds it; the tool encodes it (b) with --dither none and (c) with the
// default dithering, in both forms. (d) libpng alone encodes the same 1-bit
// rows at the same compression level; the tool renders (e) the plain and
// (f) the packed bitmap to PNG. Prints each wall time, the ratios to (a)
// and (d), the processor time, and the tool's peak resident memory. The tool
// decodes on a thread of its own while it dithers and writes, so on more than
// one core its processor time exceeds its wall time; libpng alone runs one
// thread. Figures only: nothing is asserted.
//
// Then the scaled and photo figures, side by side in one run: the page
// encoded --width 5000 against libpng alone and libspng alone decoding it;
// and a 6000 x 4000 colour photo the bench makes as a JPEG, encoded with the
// default dithering against `djpeg -grayscale`, and --width 750 against
// `djpeg -grayscale -scale 1/8` (djpeg from libjpeg-turbo-progs, skipped
// when it is missing). For the one-core figures run the whole bench under
// `taskset -c 0`: the tool and the baselines inherit it.
//
// With --tone, for each size instead: the thresholds that find themselves
// and --normalize (the picture read twice), --threshold local (Sauvola's
// over a window of rows) against libpng alone, and beside netpbm's
// `pamthreshold -local` on the same page as PGM, the tool too (netpbm's
// programs from the netpbm package; skipped when missing).
//
//
// With --methods, the page is also encoded with every other method of the
// table of dithering methods, and each error-diffusion one --serpentine,
// each against libpng timed again just before it (and by processor time);
// then the methods netpbm's `pamditherbw` has too, both on the page as PGM.
//
// Usage: tool_bench [--sizes 20000,65535] [--runs N] [--dir DIR] [--tool PATH] [--keep] [--no-photo] [--tone] [--methods]
//   --keep leaves the pictures and bitmaps in DIR, for a profiler.
#include <png.h>
#include <spng.h>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drawing/dither.hpp"
#include "sample_page.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kSeed = 20261214;
constexpr std::uint8_t kInk = 24, kPaper = 236;  // greys either side of the threshold

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PngFile {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// What the libpng calls use lives here, made before setjmp: nothing with a
// destructor is left in the frames longjmp leaves.
struct PageRows {
  explicit PageRows(std::uint32_t size, bool grey)
      : page((size + 7) / 8, kSeed), bits((size + 7) / 8), row(grey ? size : (size + 7) / 8) {}
  zorvek::bench::SamplePage page;
  std::vector<std::uint8_t> bits, row;
};

bool encode_rows(PngFile& f, PageRows& rows, std::uint32_t size, bool grey) {
  if (setjmp(png_jmpbuf(f.png))) return false;
  png_init_io(f.png, f.file);
  png_set_IHDR(f.png, f.info, size, size, grey ? 8 : 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(f.png, f.info);
  for (std::uint32_t y = 0; y < size; ++y) {
    rows.page.next_row(rows.bits.data());
    if (grey) {
      for (std::uint32_t x = 0; x < size; ++x)
        rows.row[x] = (rows.bits[x / 8] & (0x80U >> (x % 8))) != 0 ? kInk : kPaper;
    } else {
      for (std::size_t i = 0; i < rows.row.size(); ++i) rows.row[i] = static_cast<std::uint8_t>(~rows.bits[i]);
    }
    png_write_row(f.png, rows.row.data());
  }
  png_write_end(f.png, f.info);
  return true;
}

// The page as 8-bit grey, or as 1-bit rows, PNG style (0 black).
bool write_page_png(const std::string& path, std::uint32_t size, bool grey) {
  PngFile f;
  f.file = std::fopen(path.c_str(), "wb");
  if (f.file == nullptr) return false;
  f.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  f.info = png_create_info_struct(f.png);
  PageRows rows(size, grey);
  const bool ok = encode_rows(f, rows, size, grey);
  png_destroy_write_struct(&f.png, &f.info);
  return std::fclose(f.file) == 0 && ok;
}

// The page as a 24-bit BMP, stored bottom-up as BMPs usually are: each row
// written at its place, so that the page is never held.
bool write_page_bmp(const std::string& path, std::uint32_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::uint64_t stride = (std::uint64_t{size} * 3 + 3) / 4 * 4, data = stride * size;
  std::uint8_t header[54] = {'B', 'M'};
  const auto put32 = [&](std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(2, 54 + data);
  put32(10, 54);
  put32(14, 40);
  put32(18, size);
  put32(22, size);
  header[26] = 1;
  header[28] = 24;
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  PageRows rows(size, false);
  std::vector<std::uint8_t> row(stride, 0);
  for (std::uint32_t y = 0; y < size && ok; ++y) {
    rows.page.next_row(rows.bits.data());
    for (std::uint32_t x = 0; x < size; ++x)
      std::memset(row.data() + 3 * std::size_t{x}, (rows.bits[x / 8] & (0x80U >> (x % 8))) != 0 ? kInk : kPaper, 3);
    ok = fseeko(file, static_cast<off_t>(54 + stride * (size - 1 - y)), SEEK_SET) == 0 &&
         std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  return std::fclose(file) == 0 && ok;
}

// Where the baseline's black pixels go, so that nothing is optimised away.
volatile std::uint64_t g_black = 0;

struct DecodeRows {
  std::vector<std::uint8_t> row, ink;
  std::uint64_t black = 0;
};

bool decode_rows(PngFile& f, DecodeRows& d) {
  if (setjmp(png_jmpbuf(f.png))) return false;
  png_set_user_limits(f.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_init_io(f.png, f.file);
  png_read_info(f.png, f.info);
  png_read_update_info(f.png, f.info);
  const png_uint_32 width = png_get_image_width(f.png, f.info), height = png_get_image_height(f.png, f.info);
  d.row.resize(png_get_rowbytes(f.png, f.info));
  d.ink.resize(width);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(f.png, d.row.data(), nullptr);
    for (png_uint_32 x = 0; x < width; ++x) d.ink[x] = d.row[x] < 128;
    d.black += d.ink[width / 2];
  }
  png_read_end(f.png, nullptr);
  return true;
}

// libpng alone: row by row into grey, thresholded.
bool decode_and_threshold(const std::string& path) {
  PngFile f;
  f.file = std::fopen(path.c_str(), "rb");
  if (f.file == nullptr) return false;
  f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  f.info = png_create_info_struct(f.png);
  DecodeRows d;
  const bool ok = decode_rows(f, d);
  png_destroy_read_struct(&f.png, &f.info, nullptr);
  std::fclose(f.file);
  g_black = d.black;
  return ok;
}

// libspng alone: the same decode and threshold, row by row.
bool spng_decode_and_threshold(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  bool ok = ctx != nullptr && spng_set_png_file(ctx, file) == 0 && spng_set_image_limits(ctx, 1U << 30, 1U << 30) == 0 &&
            spng_set_chunk_limits(ctx, 1U << 30, 1U << 30) == 0;
  spng_ihdr ihdr{};
  ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 && spng_decode_image(ctx, nullptr, 0, SPNG_FMT_G8, SPNG_DECODE_PROGRESSIVE) == 0;
  std::uint64_t black = 0;
  if (ok) {
    std::vector<std::uint8_t> row(ihdr.width), ink(ihdr.width);
    int status = 0;
    while ((status = spng_decode_row(ctx, row.data(), row.size())) == 0 || status == SPNG_EOI) {
      for (std::uint32_t x = 0; x < ihdr.width; ++x) ink[x] = row[x] < 128;
      black += ink[ihdr.width / 2];
      if (status == SPNG_EOI) break;
    }
    ok = status == SPNG_EOI;
  }
  spng_ctx_free(ctx);
  std::fclose(file);
  g_black = black;
  return ok;
}

// A photo-like colour JPEG: smooth light across the frame, shapes, and a
// fine grain, so that the entropy-coded data is as busy as a camera's.
bool write_photo_jpeg(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(std::size_t{width} * 3);
  std::uint32_t noise = kSeed;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      noise = noise * 1664525U + 1013904223U;
      const int grain = static_cast<int>(noise >> 27) - 16;
      const int light = static_cast<int>(60 + 140 * x / width + 40 * y / height);
      const int dx = static_cast<int>(x % 1500) - 750, dy = static_cast<int>(y % 1300) - 650;
      const bool shape = dx * dx + dy * dy < 400 * 400;
      const int v[3] = {light + (shape ? 50 : 0) + grain, light - (shape ? 30 : 0) + grain, light / 2 + 40 + grain};
      for (int c = 0; c < 3; ++c) row[std::size_t{x} * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(v[c], 0, 255));
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double processor_seconds(const rusage& usage) { return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime); }

struct Run {
  double seconds = 0;
  double processor = 0;  // user and system time, on every core
  long peak_kib = 0;
  bool ok = false;
};

// Runs the tool in a child, its output to /dev/null; wall time and peak RSS.
Run run_tool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Run run;
  run.seconds = seconds_since(start);
  run.peak_kib = usage.ru_maxrss;
  run.processor = processor_seconds(usage);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The best of runs, and the largest peak.
template <class F>
Run best_of(int runs, F&& once) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    const Run r = once();
    if (!r.ok) return r;
    if (i == 0 || r.seconds < best.seconds) {
      best.seconds = r.seconds;
      best.processor = r.processor;
    }
    best.peak_kib = std::max(best.peak_kib, r.peak_kib);
    best.ok = true;
  }
  return best;
}

Run timed(const std::function<bool()>& work) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  Run r;
  r.ok = work();
  r.seconds = seconds_since(start);
  getrusage(RUSAGE_SELF, &after);
  r.processor = processor_seconds(after) - processor_seconds(before);
  return r;
}

void print(const char* what, const Run& r, double floor) {
  if (!r.ok) {
    std::printf("  %-44s FAILED\n", what);
    return;
  }
  std::printf("  %-44s %7.2f s", what, r.seconds);
  if (floor > 0) {
    std::printf("  %5.2fx", r.seconds / floor);
  } else {
    std::printf("%8s", "");
  }
  std::printf("  cpu %6.2f s", r.processor);
  if (r.peak_kib > 0) std::printf("  peak %6.1f MiB", static_cast<double>(r.peak_kib) / 1024.0);
  std::printf("\n");
  std::fflush(stdout);
}

// A peer's run and the tool's on the same picture, or which of them failed.
void print_beside(const std::string& theirs, const Run& netpbm, const std::string& ours_what, const Run& ours) {
  for (const auto& [what, run] : {std::pair{&theirs, &netpbm}, std::pair{&ours_what, &ours}}) {
    if (!run->ok)
      std::printf("  %-44s FAILED\n", what->c_str());
    else if (run == &ours && netpbm.ok)
      std::printf("  %-44s %7.2f s  peak %6.1f MiB  (%.1fx faster)\n", what->c_str(), run->seconds,
                  static_cast<double>(run->peak_kib) / 1024.0, netpbm.seconds / run->seconds);
    else
      std::printf("  %-44s %7.2f s  peak %6.1f MiB\n", what->c_str(), run->seconds, static_cast<double>(run->peak_kib) / 1024.0);
  }
  std::fflush(stdout);
}

// The tone figures on one page: the two-pass controls and the local
// threshold against libpng alone, and the local threshold against netpbm's.
void tone_figures(const std::string& tool, const std::string& base, int runs) {
  const std::string grey = base + ".png", out = base + ".tone.zbm";
  const Run decode = best_of(runs, [&] { return timed([&] { return decode_and_threshold(grey); }); });
  print("libpng alone: decode to grey, threshold", decode, 0);
  const auto encode = [&](const std::string& picture, std::vector<std::string> extra) {
    std::vector<std::string> a{tool, "-f", "-q", "encode", picture, "-o", out};
    a.insert(a.end(), extra.begin(), extra.end());
    return best_of(runs, [&] { return run_tool(a); });
  };
  print("encode --threshold 128 (one pass)", encode(grey, {"--threshold", "128"}), decode.seconds);
  print("encode --threshold auto", encode(grey, {"--threshold", "auto"}), decode.seconds);
  print("encode --normalize (floyd-steinberg)", encode(grey, {"--normalize"}), decode.seconds);
  print("encode --normalize --dither none", encode(grey, {"--normalize", "--dither", "none"}), decode.seconds);
  print("encode --normalize --dither ordered", encode(grey, {"--normalize", "--dither", "ordered"}), decode.seconds);
  print("encode (floyd-steinberg, one pass)", encode(grey, {}), decode.seconds);
  print("encode --threshold local (window 255)", encode(grey, {"--threshold", "local"}), decode.seconds);
  print("encode --threshold local=31", encode(grey, {"--threshold", "local=31"}), decode.seconds);
  const std::string pngtopnm = "/usr/bin/pngtopnm", pamthreshold = "/usr/bin/pamthreshold";
  if (!fs::exists(pngtopnm) || !fs::exists(pamthreshold)) {
    std::printf("  (no %s: install netpbm for its pamthreshold beside the tool)\n", pamthreshold.c_str());
    fs::remove(out);
    return;
  }
  const std::string pgm = base + ".pgm";
  std::fflush(stdout);  // before a child's freopen writes the buffer a second time
  if (std::system(("'" + pngtopnm + "' '" + grey + "' > '" + pgm + "'").c_str()) != 0) {
    std::printf("  (pngtopnm failed on %s)\n", grey.c_str());
    return;
  }
  std::printf("  the same page as PGM: %.1f MiB\n", static_cast<double>(fs::file_size(pgm)) / (1 << 20));
  std::fflush(stdout);
  // pamthreshold takes each window's pixels anew, a time that grows with the
  // window's area: the whole page with a small window, once; larger windows
  // on a 2000 x 2000 corner of it.
  const auto beside = [&](const std::string& picture, const std::string& w, int n) {
    const Run netpbm = best_of(n, [&] { return run_tool({pamthreshold, "-local=" + w + "x" + w, picture}); });
    const Run ours = encode(picture, {"--threshold", "local=" + w});
    print_beside("pamthreshold -local=" + w + "x" + w, netpbm, "encode --threshold local=" + w, ours);
  };
  beside(pgm, "15", 1);
  const std::string corner = base + ".corner.pgm", pamcut = "/usr/bin/pamcut";
  if (fs::exists(pamcut) &&
      std::system(("'" + pamcut + "' -width 2000 -height 2000 '" + pgm + "' > '" + corner + "'").c_str()) == 0) {
    std::printf("  its 2000 x 2000 corner:\n");
    std::fflush(stdout);
    for (const char* w : {"15", "31", "63"}) beside(corner, w, runs);
  }
  fs::remove(corner);
  fs::remove(pgm);
  fs::remove(out);
}

// The methods that netpbm's pamditherbw has too, both on the page as PGM
// (its input), each pamditherbw's time and ours, the ratio of the two.
void beside_pamditherbw(const std::string& tool, const std::string& base, int runs) {
  const std::string pngtopnm = "/usr/bin/pngtopnm", pamditherbw = "/usr/bin/pamditherbw";
  if (!fs::exists(pngtopnm) || !fs::exists(pamditherbw)) {
    std::printf("  (no %s: install netpbm for its pamditherbw beside the tool)\n", pamditherbw.c_str());
    return;
  }
  const std::string grey = base + ".png", pgm = base + ".pgm", out = base + ".netpbm.zbm";
  std::fflush(stdout);  // before a child's freopen writes the buffer a second time
  if (std::system(("'" + pngtopnm + "' '" + grey + "' > '" + pgm + "'").c_str()) != 0) {
    std::printf("  (pngtopnm failed on %s)\n", grey.c_str());
    return;
  }
  std::printf("  beside netpbm's pamditherbw, both reading the page as PGM (%.1f MiB):\n",
              static_cast<double>(fs::file_size(pgm)) / (1 << 20));
  // -cluster3, the smallest of its 45-degree clustered-dot screens, beside
  // our halftone at its default cell; -dither8 is Bayer's 8 x 8, as ordered.
  const struct {
    const char* ours;
    const char* theirs;
  } kShared[] = {{"none", "-threshold"},
                 {"floyd-steinberg", "-fs"},
                 {"atkinson", "-atkinson"},
                 {"ordered", "-dither8"},
                 {"halftone", "-cluster3"}};
  for (const auto& pair : kShared) {
    const Run netpbm = best_of(runs, [&] { return run_tool({pamditherbw, pair.theirs, pgm}); });
    const Run ours = best_of(runs, [&] { return run_tool({tool, "-f", "-q", "encode", pgm, "-o", out, "--dither", pair.ours}); });
    print_beside(std::string("pamditherbw ") + pair.theirs, netpbm, std::string("encode --dither ") + pair.ours, ours);
  }
  fs::remove(pgm);
  fs::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> sizes{20000, 65535};
  int runs = 3;
  std::string dir = "tool-bench-run";
  std::string tool = ZORVEK_BITMAP_TOOL;
  bool keep = false, photo = true, tone = false, methods = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--methods" || option == "--tone") {
      (option == "--tone" ? tone : methods) = true;
      --i;
    } else if (option == "--keep" || option == "--no-photo") {
      (option == "--keep" ? keep : photo) = option == "--keep";
      --i;
    } else if (i + 1 == argc) {
      std::fprintf(stderr, "tool_bench: %s needs a value\n", argv[i]);
      return 2;
    } else if (option == "--sizes") {
      sizes.clear();
      for (const char* p = argv[i + 1]; *p != '\0';) {
        char* end = nullptr;
        sizes.push_back(static_cast<std::uint32_t>(std::strtoul(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--dir") {
      dir = argv[i + 1];
    } else if (option == "--tool") {
      tool = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: tool_bench [--sizes 20000,65535] [--runs N] [--dir DIR] [--tool PATH] [--keep] [--no-photo] [--tone] [--methods]\n");
      return 2;
    }
  }
  fs::create_directories(dir);
  std::printf("zorvek-bitmap against libpng alone: wall time (best of %d), its ratio, processor time, and the tool's peak resident memory\n", runs);
  for (const std::uint32_t size : sizes) {
    const int n = size > 30000 ? 1 : runs;  // the largest size takes minutes a run
    const std::string base = dir + "/page" + std::to_string(size);
    const std::string grey = base + ".png", bits = base + ".1bit.png";
    std::printf("%u x %u page (made by the bench)%s\n", size, size, n < runs ? ", one run" : "");
    std::fflush(stdout);
    if (!write_page_png(grey, size, true) || !write_page_png(bits, size, false)) {
      std::fprintf(stderr, "cannot write the pages in %s\n", dir.c_str());
      return 1;
    }
    std::printf("  input PNG: %.1f MiB\n", static_cast<double>(fs::file_size(grey)) / (1 << 20));
    if (tone) {
      tone_figures(tool, base, n);
      if (!keep)
        for (const char* suffix : {".png", ".1bit.png"}) fs::remove(base + suffix);
      continue;
    }

    const Run decode = best_of(n, [&] { return timed([&] { return decode_and_threshold(grey); }); });
    print("libpng alone: decode to grey, threshold", decode, 0);
    const auto encode = [&](const std::string& out, std::vector<std::string> extra) {
      std::vector<std::string> a{tool, "-f", "-q", "encode", grey, "-o", out};
      a.insert(a.end(), extra.begin(), extra.end());
      return best_of(n, [&] { return run_tool(a); });
    };
    const Run none = encode(base + ".plain.zbm", {"--dither", "none"});
    print("encode --dither none (plain)", none, decode.seconds);
    if (size <= 20000) {
      // The same page as a 24-bit BMP (1.2 GB at 20000), read in place a
      // row at a time; its ratio is to the PNG's encode just above.
      const std::string bmp = base + ".bmp";
      if (!write_page_bmp(bmp, size)) {
        std::fprintf(stderr, "cannot write %s\n", bmp.c_str());
        return 1;
      }
      const std::vector<std::string> a{tool, "-f", "-q", "encode", bmp, "-o", base + ".bmp.zbm", "--dither", "none"};
      print("encode --dither none, the page as 24-bit BMP", best_of(n, [&] { return run_tool(a); }), none.seconds);
      fs::remove(bmp);
      fs::remove(base + ".bmp.zbm");
    }
    print("encode --dither none --packed", encode(base + ".packed.zbm", {"--dither", "none", "--packed"}), decode.seconds);
    print("encode (floyd-steinberg, plain)", encode(base + ".fs.zbm", {}), decode.seconds);
    print("encode (floyd-steinberg) --packed", encode(base + ".fs.packed.zbm", {"--packed"}), decode.seconds);
    if (size >= 5000) {
      const Run spng = best_of(n, [&] { return timed([&] { return spng_decode_and_threshold(grey); }); });
      print("libspng alone: decode to grey, threshold", spng, decode.seconds);
      print("encode --width 5000 (floyd-steinberg)", encode(base + ".w5000.zbm", {"--width", "5000"}), decode.seconds);
      fs::remove(base + ".w5000.zbm");
    }
    fs::remove(base + ".fs.zbm");
    fs::remove(base + ".fs.packed.zbm");
    for (const auto& method : zorvek::drawing::kDitherMethods) {
      if (!methods || method.dither == zorvek::drawing::Dither::none) continue;
      const bool diffusion = method.kind == zorvek::drawing::MethodKind::error_diffusion;
      for (const bool serpentine : {false, true}) {
        if (serpentine && !diffusion) continue;
        if (!serpentine && method.dither == zorvek::drawing::Dither::floyd_steinberg) continue;
        std::vector<std::string> extra{"--dither", method.name};
        if (serpentine) extra.emplace_back("--serpentine");
        const std::string what = std::string("encode --dither ") + method.name + (serpentine ? " --serpentine" : "");
        // libpng again just before, so that a machine whose load changes
        // during the run compares like with like.
        const Run floor_now = best_of(n, [&] { return timed([&] { return decode_and_threshold(grey); }); });
        const Run r = encode(base + ".method.zbm", extra);
        print(what.c_str(), r, floor_now.seconds);
        if (floor_now.ok && r.ok)
          std::printf("  %-44s %7.2f s          cpu %6.2f s  (processor time %.2fx)\n", "  libpng alone, just before", floor_now.seconds,
                      floor_now.processor, r.processor / floor_now.processor);
        std::fflush(stdout);  // before the next child's freopen writes the buffer again
      }
    }
    fs::remove(base + ".method.zbm");
    if (methods) beside_pamditherbw(tool, base, n);

    const std::string rendered = base + ".render.png";
    const Run floor = best_of(n, [&] { return timed([&] { return write_page_png(rendered, size, false); }); });
    print("libpng alone: encode the 1-bit rows", floor, 0);
    for (const char* form : {"plain", "packed"}) {
      const std::vector<std::string> a{tool, "-f", "-q", "render", base + "." + form + ".zbm", "-o", rendered};
      print((std::string("render ") + form + " to PNG").c_str(), best_of(n, [&] { return run_tool(a); }), floor.seconds);
    }
    if (!keep)
      for (const char* suffix : {".png", ".1bit.png", ".plain.zbm", ".packed.zbm", ".render.png"}) fs::remove(base + suffix);
  }
  if (!photo || tone) return 0;
  const std::string jpeg = dir + "/photo.jpg";
  std::printf("6000 x 4000 colour photo (a JPEG made by the bench, quality 90)\n");
  std::fflush(stdout);
  if (!write_photo_jpeg(jpeg, 6000, 4000)) {
    std::fprintf(stderr, "cannot write the photo in %s\n", dir.c_str());
    return 1;
  }
  std::printf("  input JPEG: %.1f MiB\n", static_cast<double>(fs::file_size(jpeg)) / (1 << 20));
  std::fflush(stdout);  // before a child's freopen writes the buffer a second time
  const std::string djpeg = "/usr/bin/djpeg";
  const auto tool_on_photo = [&](std::vector<std::string> extra) {
    std::vector<std::string> a{tool, "-f", "-q", "encode", jpeg, "-o", dir + "/photo.zbm"};
    a.insert(a.end(), extra.begin(), extra.end());
    return best_of(runs, [&] { return run_tool(a); });
  };
  if (fs::exists(djpeg)) {
    const Run full = best_of(runs, [&] { return run_tool({djpeg, "-grayscale", "-outfile", "/dev/null", jpeg}); });
    print("djpeg -grayscale", full, 0);
    print("encode (floyd-steinberg)", tool_on_photo({}), full.seconds);
    const Run eighth =
        best_of(runs, [&] { return run_tool({djpeg, "-grayscale", "-scale", "1/8", "-outfile", "/dev/null", jpeg}); });
    print("djpeg -grayscale -scale 1/8", eighth, 0);
    print("encode --width 750 (floyd-steinberg)", tool_on_photo({"--width", "750"}), eighth.seconds);
  } else {
    std::printf("  (no %s: install libjpeg-turbo-progs for the baselines)\n", djpeg.c_str());
    print("encode (floyd-steinberg)", tool_on_photo({}), 0);
    print("encode --width 750 (floyd-steinberg)", tool_on_photo({"--width", "750"}), 0);
  }
  if (!keep) {
    fs::remove(jpeg);
    fs::remove(dir + "/photo.zbm");
  }
  return 0;
}
