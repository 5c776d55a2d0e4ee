// SPDX-License-Identifier: MIT
// The dithering methods: each error-diffusion kernel against a definition
// written out here a pixel at a time, the tone of every ordered pattern over
// whole tiles, the blue-noise mask made again and its spectrum, and the one
// table of methods against the help, the manual page, the completion and
// docs/tool.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/dither.hpp"
#include "drawing/options.hpp"

namespace {

using zorvek::drawing::Dither;
using zorvek::drawing::Ink;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;

Rows dither(const Ink& ink, const Rows& rows, unsigned side_by_side = 0) {
  Rows out;
  const auto width = static_cast<std::uint32_t>(rows.at(0).size());
  zorvek::drawing::Ditherer ditherer(
      width, ink, [&](const std::uint8_t* black) { out.emplace_back(black, black + width); }, side_by_side);
  for (const Bytes& row : rows) ditherer.push(row.data());
  ditherer.finish();
  return out;
}

// Where two drawings first part: empty when they are the same.
std::string first_difference(const Rows& got, const Rows& want) {
  if (got.size() != want.size()) return std::to_string(got.size()) + " rows, not " + std::to_string(want.size());
  for (std::size_t y = 0; y < got.size(); ++y)
    for (std::size_t x = 0; x < got[y].size(); ++x)
      if (got[y][x] != want[y][x]) return "first at x " + std::to_string(x) + ", y " + std::to_string(y);
  return "";
}

Rows flat(std::uint32_t width, std::uint32_t height, std::uint8_t level) { return Rows(height, Bytes(width, level)); }

double black_share(const Rows& rows) {
  double black = 0;
  for (const Bytes& row : rows)
    for (std::uint8_t b : row) black += b;
  return black / static_cast<double>(rows.size() * rows[0].size());
}

// --- Error diffusion, as defined --------------------------------------------

// The kernels as published: weights for the pixels x - 2 to x + 2 of this
// row (right of x only) and the two below, over the divisor; and which
// neighbour takes what the rounded-down shares leave (none for Atkinson,
// whose weights add up to 6/8 and drop the rest).
struct Definition {
  Dither method;
  const char* name;
  int divisor;
  int weights[3][5];
  int remainder_dx, remainder_dy;
  bool whole;  // the weights add up to the divisor
};

const Definition kDefinitions[] = {
    {Dither::floyd_steinberg, "floyd-steinberg", 16, {{0, 0, 0, 7, 0}, {0, 3, 5, 1, 0}, {}}, 1, 1, true},
    {Dither::atkinson, "atkinson", 8, {{0, 0, 0, 1, 1}, {0, 1, 1, 1, 0}, {0, 0, 1, 0, 0}}, 0, 0, false},
    {Dither::jarvis, "jarvis", 48, {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}}, 0, 1, true},
    {Dither::stucki, "stucki", 42, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}, 0, 1, true},
    {Dither::burkes, "burkes", 32, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {}}, 0, 1, true},
    {Dither::sierra, "sierra", 32, {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}}, 0, 1, true},
    {Dither::sierra_2, "sierra-2", 16, {{0, 0, 0, 4, 3}, {1, 2, 3, 2, 1}, {}}, 0, 1, true},
    {Dither::sierra_lite, "sierra-lite", 4, {{0, 0, 0, 2, 0}, {0, 1, 1, 0, 0}, {}}, 0, 1, true},
};

// Rounded towards minus infinity.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return static_cast<std::int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b))); }

// A pixel at a time: error in 1/256ths of a level; the pixel black when its
// level with the error it received is below 128; the error scaled by
// strength / 100, rounded down; each share but one the error times
// round(65536 weight / divisor) / 65536, rounded down (for the divisors of
// a power of two, exactly weight / divisor), and the one what they leave;
// shares past the picture's sides dropped. Serpentine: odd rows (from 0)
// right to left, the kernel mirrored.
Rows by_definition(const Definition& d, const Ink& ink, const Rows& rows) {
  const auto width = static_cast<std::int64_t>(rows.at(0).size());
  const auto height = static_cast<std::int64_t>(rows.size());
  std::vector<std::vector<std::int64_t>> error(rows.size() + 2, std::vector<std::int64_t>(rows[0].size()));
  Rows out(rows.size(), Bytes(rows[0].size()));
  const auto u = [](std::int64_t i) { return static_cast<std::size_t>(i); };
  for (std::int64_t y = 0; y < height; ++y) {
    const bool back = ink.serpentine && y % 2 == 1;
    for (std::int64_t i = 0; i < width; ++i) {
      const std::int64_t x = back ? width - 1 - i : i;
      const std::int64_t value = (rows[u(y)][u(x)] ^ (ink.invert ? 0xFF : 0)) * 256 + error[u(y)][u(x)];
      const bool black = value < 128 * 256;
      out[u(y)][u(x)] = black ? 1 : 0;
      const std::int64_t e = floor_div((value - (black ? 0 : 255 * 256)) * ink.strength, 100);
      std::int64_t given = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int weight = d.weights[dy][dx + 2];
          if (weight == 0 || (d.whole && dx == d.remainder_dx && dy == d.remainder_dy)) continue;
          const std::int64_t share = floor_div(e * std::llround(65536.0 * weight / d.divisor), 65536);
          given += share;
          const std::int64_t to = x + (back ? -dx : dx);
          if (to >= 0 && to < width) error[u(y + dy)][u(to)] += share;
        }
      if (d.whole) {
        const std::int64_t to = x + (back ? -d.remainder_dx : d.remainder_dx);
        if (to >= 0 && to < width) error[u(y + d.remainder_dy)][u(to)] += e - given;
      }
    }
  }
  return out;
}

// Noise, and grey steps: long chains of error, and errors of every size.
Rows test_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Rows rows(height, Bytes(width));
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      seed = seed * 1664525U + 1013904223U;
      rows[y][x] = y % 3 == 2 ? static_cast<std::uint8_t>(100 + (x / 7) % 60) : static_cast<std::uint8_t>(seed >> 24);
    }
  return rows;
}

// Every kernel, both directions, several strengths, inverted or not, at
// widths about its reach (two pixels each side) and about the stretches the
// rows side by side are laid out in (256 steps, 23 of them the lanes'
// skew) and the vectors of the hand-down (widths of 4 less than a multiple
// of 8), at heights about their groups of 4 and 8 rows; left to right at
// full strength, one row at a time (2) and side by side.
TEST(ErrorDiffusion, EveryKernelAsDefined) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (std::uint32_t width : {1U, 2U, 3U, 4U, 5U, 6U, 17U})
    for (std::uint32_t height : {1U, 2U, 3U, 4U, 5U, 7U, 8U, 9U, 13U, 17U}) sizes.emplace_back(width, height);
  for (std::uint32_t width : {12U, 28U, 60U, 64U, 232U, 233U, 234U, 256U, 300U}) sizes.emplace_back(width, 17U);
  for (const Definition& d : kDefinitions) {
    for (const auto& [width, height] : sizes) {
      const Rows rows = test_picture(width, height, width * 31 + height);
      for (bool serpentine : {false, true})
        for (unsigned strength : {100U, 0U, 1U, 55U})
          for (bool invert : {false, true}) {
            Ink ink{128, invert, d.method};
            ink.serpentine = serpentine;
            ink.strength = strength;
            const Rows expected = by_definition(d, ink, rows);
            // Rows one at a time (serpentine, or all at 2) hand down with
            // the baseline's vectors at 2 and 4, with AVX2's at 8.
            for (unsigned side_by_side : {2U, 4U, 8U}) {
              if (!zorvek::drawing::Ditherer::can_run_side_by_side(side_by_side)) continue;
              EXPECT_EQ(first_difference(dither(ink, rows, side_by_side), expected), "")
                  << d.name << " " << width << " x " << height << (serpentine ? " serpentine" : "") << " strength "
                  << strength << (invert ? " inverted" : "") << ", " << side_by_side << " rows at once";
            }
          }
    }
  }
}

// Flat greys carry the largest errors along a row (a level near the middle
// swings a pixel's value furthest from black and white): each kernel still
// as defined, in every way it runs.
TEST(ErrorDiffusion, FlatGreysAsDefined) {
  for (const Definition& d : kDefinitions)
    for (unsigned level : {1U, 64U, 127U, 128U, 129U, 191U, 254U})
      for (bool serpentine : {false, true})
        for (unsigned side_by_side : {2U, 4U, 8U}) {
          if (!zorvek::drawing::Ditherer::can_run_side_by_side(side_by_side)) continue;
          Ink ink{128, false, d.method};
          ink.serpentine = serpentine;
          const Rows rows = flat(96, 24, static_cast<std::uint8_t>(level));
          EXPECT_EQ(first_difference(dither(ink, rows, side_by_side), by_definition(d, ink, rows)), "")
              << d.name << " level " << level << (serpentine ? " serpentine" : "") << ", " << side_by_side << " rows at once";
        }
}

// The definitions above are the table's kernels, weight for weight: the
// test cannot agree with a kernel typed twice the same wrong way, but it
// catches one whose table row and published weights part.
TEST(ErrorDiffusion, TableKernelsAreThePublishedOnes) {
  for (const Definition& d : kDefinitions) {
    const auto& method = zorvek::drawing::dither_method(d.method);
    ASSERT_STREQ(method.name, d.name);
    ASSERT_NE(method.kernel, nullptr);
    int sum = 0;
    for (unsigned i = 0; i < method.kernel->count; ++i) {
      const auto& s = method.kernel->shares[i];
      EXPECT_EQ(s.weight, d.weights[s.dy][s.dx + 2]) << d.name << " at " << s.dx << ", " << s.dy;
      sum += s.weight;
    }
    int published = 0;
    for (const auto& row : d.weights)
      for (int w : row) published += w;
    EXPECT_EQ(sum, published) << d.name;
    EXPECT_EQ(method.kernel->divisor, d.divisor) << d.name;
  }
}

// With no error handed on, every kernel is the threshold at 128.
TEST(ErrorDiffusion, StrengthZeroIsTheThreshold) {
  const Rows rows = test_picture(41, 9, 7);
  const Rows threshold = dither(Ink{128, false, Dither::none}, rows);
  for (const Definition& d : kDefinitions)
    for (bool serpentine : {false, true}) {
      Ink ink{128, false, d.method};
      ink.strength = 0;
      ink.serpentine = serpentine;
      EXPECT_EQ(dither(ink, rows), threshold) << d.name;
    }
}

// Kernels that hand the whole error on keep a flat grey's tone, either way
// of scanning: the share of black is the share of darkness within 2 points.
TEST(ErrorDiffusion, WholeKernelsKeepTheTone) {
  for (const Definition& d : kDefinitions) {
    if (!d.whole) continue;
    for (bool serpentine : {false, true})
      for (unsigned g = 8; g <= 248; g += 8) {
        Ink ink{128, false, d.method};
        ink.serpentine = serpentine;
        EXPECT_NEAR(black_share(dither(ink, flat(96, 96, static_cast<std::uint8_t>(g)))), (255.0 - g) / 255.0, 0.02)
            << d.name << (serpentine ? " serpentine" : "") << ", level " << g;
      }
  }
}

// --- Ordered methods ---------------------------------------------------------

struct OrderedCase {
  Dither method;
  unsigned cell;  // the halftone's
  unsigned side, levels;
};

const OrderedCase kOrdered[] = {
    {Dither::bayer2, 6, 2, 4},       {Dither::bayer4, 6, 4, 16},      {Dither::ordered, 6, 8, 64},
    {Dither::bayer16, 6, 16, 256},   {Dither::blue_noise, 6, 64, 4096}, {Dither::halftone, 6, 6, 18},
    {Dither::halftone, 4, 4, 8},     {Dither::halftone, 10, 10, 50},  {Dither::halftone, 64, 64, 2048},
};

// A flat grey g over whole tiles comes out (255 - g) / 255 black, within
// half a step of the pattern's levels, for every g; 0 all black and 255 all
// white; and the levels are as stated.
TEST(Ordered, WholeTilesKeepTheToneWithinHalfAStep) {
  for (const OrderedCase& c : kOrdered) {
    const auto t = zorvek::drawing::ordered_thresholds(c.method, c.cell);
    ASSERT_EQ(t.side, c.side);
    ASSERT_EQ(t.levels, c.levels);
    const unsigned size = c.side * std::max(1U, 64 / c.side);
    for (unsigned g = 0; g < 256; ++g) {
      for (bool invert : {false, true}) {
        Ink ink{128, invert, c.method};
        ink.halftone_cell = c.cell;
        const double share = black_share(dither(ink, flat(size, size + 3 * c.side, static_cast<std::uint8_t>(invert ? 255 - g : g))));
        EXPECT_LE(std::abs(share - (255.0 - g) / 255.0), 0.5 / c.levels + 1e-12)
            << zorvek::drawing::dither_method(c.method).name << " cell " << c.cell << ", level " << g;
        if (g == 0 || g == 255) {
          EXPECT_EQ(share, g == 0 ? 1.0 : 0.0);
        }
      }
    }
  }
}

// The halftone's cells go black two dots at a time: at every level, the
// black cells of a tile (on the torus, neighbours by side or corner) make at
// most two clumps, and as many as the white ones. A scattered order would
// make many.
TEST(Ordered, HalftoneGrowsTwoDots) {
  for (unsigned cell : {4U, 6U, 8U, 12U, 20U}) {
    const auto t = zorvek::drawing::ordered_thresholds(Dither::halftone, cell);
    const int n = static_cast<int>(cell);
    const auto black = [&](int i, unsigned g) { return g < t.cells[static_cast<std::size_t>(i)]; };
    for (unsigned g = 1; g < 255; ++g) {
      std::vector<int> seen(cell * cell, 0);
      const auto mark = [&](int i) -> int& { return seen[static_cast<std::size_t>(i)]; };
      int clumps = 0;
      for (int start = 0; start < n * n; ++start) {
        if (!black(start, g) || mark(start) != 0) continue;
        ++clumps;
        std::vector<int> todo{start};
        mark(start) = 1;
        while (!todo.empty()) {
          const int i = todo.back();
          todo.pop_back();
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int j = (i / n + dy + n) % n * n + (i % n + dx + n) % n;
              if (black(j, g) && mark(j) == 0) {
                mark(j) = 1;
                todo.push_back(j);
              }
            }
        }
      }
      EXPECT_LE(clumps, 2) << "cell " << cell << ", level " << g;
    }
  }
}

// Ordered methods carry nothing from pixel to pixel: a pixel depends on its
// level and its place in the tile alone, so a picture dithers as its parts
// do. Checked against the tile itself, on noise, at a width that is no
// multiple of the tile.
TEST(Ordered, EachPixelAgainstItsCell) {
  const Rows rows = test_picture(75, 70, 3);
  for (const OrderedCase& c : kOrdered) {
    Ink ink{128, false, c.method};
    ink.halftone_cell = c.cell;
    const auto t = zorvek::drawing::ordered_thresholds(c.method, c.cell);
    const Rows got = dither(ink, rows);
    for (std::size_t y = 0; y < rows.size(); ++y)
      for (std::size_t x = 0; x < rows[y].size(); ++x)
        ASSERT_EQ(got[y][x], rows[y][x] < t.cells[(y % t.side) * t.side + x % t.side] ? 1 : 0)
            << zorvek::drawing::dither_method(c.method).name << " at " << x << ", " << y;
  }
}

// --- Blue noise ----------------------------------------------------------------

TEST(BlueNoise, TheTableIsWhatTheGeneratorMakes) {
  const std::vector<std::uint16_t> made = zorvek::drawing::make_blue_noise(64);
  ASSERT_EQ(made.size(), 4096U);
  EXPECT_TRUE(std::equal(made.begin(), made.end(), std::begin(zorvek::drawing::kBlueNoise64)))
      << "regenerate it: blue_noise_table > programs/pictures/blue_noise_64.inc";
  std::vector<std::uint16_t> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  for (unsigned i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "not every rank once";
}

// The mean power of the frequencies within an eighth of the band (DC left
// out), for the black pixels of rank below count, against white noise's
// (which is the pattern's variance at every frequency).
double low_frequency_power(const std::vector<std::uint16_t>& rank, unsigned count) {
  constexpr int kSide = 64;
  const double p = count / 4096.0;
  const double pi = std::acos(-1.0);
  double sum = 0;
  int n = 0;
  for (int v = -8; v <= 8; ++v)
    for (int u = -8; u <= 8; ++u) {
      if ((u == 0 && v == 0) || u * u + v * v > 64) continue;
      std::complex<double> f = 0;
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
          if (rank[static_cast<std::size_t>(y * kSide + x)] < count) f += std::polar(1.0, -2 * pi * (u * x + v * y) / kSide);
      sum += std::norm(f) / (4096 * p * (1 - p));
      ++n;
    }
  return sum / n;
}

// Blue noise has little energy at low frequencies at levels from a tenth
// to nine tenths (sparser, its own frequency falls near the band), where
// white noise has as much as anywhere (the control shows the measure sees it).
TEST(BlueNoise, LittleLowFrequencyEnergy) {
  const std::vector<std::uint16_t> mask(std::begin(zorvek::drawing::kBlueNoise64), std::end(zorvek::drawing::kBlueNoise64));
  for (unsigned count : {410U, 1024U, 2048U, 3072U, 3686U})
    EXPECT_LT(low_frequency_power(mask, count), 0.1) << count << " black of 4096";
  std::vector<std::uint16_t> white(4096);
  std::uint32_t seed = 99;
  for (unsigned i = 0; i < white.size(); ++i) white[i] = static_cast<std::uint16_t>(i);
  for (unsigned i = static_cast<unsigned>(white.size()); i-- > 1;) {
    seed = seed * 1664525U + 1013904223U;
    std::swap(white[i], white[(seed >> 8) % (i + 1)]);
  }
  EXPECT_GT(low_frequency_power(white, 2048), 0.5);
}

// --- The one table ---------------------------------------------------------------

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return text.str();
}

std::string run_output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::set<std::string> words(const std::string& text, char separator) {
  std::set<std::string> out;
  std::stringstream in(text);
  for (std::string word; std::getline(in, word, separator);)
    if (!word.empty()) out.insert(word);
  return out;
}

// Every method of the table, and no other, is a choice of --dither and a
// line of encode's help, and a row of docs/tool.md's table of methods (the
// manual page and the completion are held to it with every other table of
// choices, in choices_test).
TEST(DitherMethods, TheTableIsWhatTheHelpAndTheDocsTableList) {
  std::set<std::string> table;
  for (const auto& method : zorvek::drawing::kDitherMethods) table.insert(method.name);

  // The options table's choices of dither, which the tool's --dither, the
  // options text and every binding take.
  const auto* row = zorvek::drawing::option_row("dither");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(words(std::string(row->spelling), '|'), table) << "the options table's choices of dither";
  EXPECT_EQ(row->fallback, std::string_view(zorvek::drawing::kDitherMethods[0].name));
  const std::string help = run_output(std::string("\"") + ZORVEK_BITMAP_TOOL + "\" help encode");
  EXPECT_NE(help.find("--dither METHOD"), std::string::npos) << help;
  for (const std::string& name : table) EXPECT_NE(help.find("\n  " + name + " "), std::string::npos) << "help: " << name;

  const std::string docs = read_text(ZORVEK_BITMAP_TOOL_DOCS);
  std::set<std::string> rows;
  for (std::size_t at = 0; (at = docs.find("\n| `", at)) != std::string::npos; ++at) {
    const std::size_t end = docs.find('`', at + 4);
    const std::string name = docs.substr(at + 4, end - at - 4);
    if (docs.compare(end, 4, "` | ") == 0 && docs.find(" | ", end + 4) != std::string::npos &&
        (docs.substr(end + 4, 15) == "error diffusion" || docs.substr(end + 4, 7) == "ordered" ||
         docs.substr(end + 4, 9) == "threshold"))
      rows.insert(name);
  }
  EXPECT_EQ(rows, table) << "docs/tool.md's table of methods";
}

// The options table's choices are the engine's tables of choices, which
// the help, the manual page and the completion are held to.
TEST(OptionsTable, ItsChoicesAreTheTablesOfChoices) {
  const auto names = [](std::span<const zorvek::drawing::Choice> choices) {
    std::set<std::string> out;
    for (const auto& c : choices) out.insert(std::string(c.name));
    return out;
  };
  EXPECT_EQ(words(std::string(zorvek::drawing::option_row("rotate")->spelling), '|'),
            names(zorvek::drawing::kRotations));
  EXPECT_EQ(words(std::string(zorvek::drawing::option_row("flip")->spelling), '|'), names(zorvek::drawing::kFlips));
  // Every row has words, and a spelling unless it is a switch.
  for (const auto& row : zorvek::drawing::option_rows()) {
    EXPECT_FALSE(row.words.empty()) << row.name;
    EXPECT_EQ(row.spelling.empty(), row.kind == zorvek::drawing::OptionKind::switch_) << row.name;
  }
}

}  // namespace
