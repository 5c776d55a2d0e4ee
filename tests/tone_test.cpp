// SPDX-License-Identifier: MIT
// The tone table's powers are the engine's own, not the C library's, whose
// last bits differ between libraries: on Linux every table of gamma and
// linear light is the one that glibc's pow made before, and every build
// (both DLLs' under Wine too) makes the tables that Linux made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "drawing/tone.hpp"
#include "support/drawing_cases.hpp"

namespace {

using zorvek::drawing::Tone;
using zorvek::drawing::ToneTable;

// Every gamma of one and two decimals from 0.1 to 10 (k / 100: the double
// that the options give for any spelling of it), alone and before linear
// light, so linear light alone too (gamma 1); every other control at its
// default.
std::vector<Tone> held_tones() {
  std::vector<Tone> tones;
  for (int k = 10; k <= 1000; ++k)
    for (bool linear : {false, true}) {
      Tone tone;
      tone.gamma = k / 100.0;
      tone.linear = linear;
      tones.push_back(tone);
    }
  return tones;
}

#if defined(__GLIBC__)
// The table of gamma and linear light as the engine made it through the C
// library's pow, up to 1.3.0.
ToneTable through_library_pow(const Tone& tone) {
  ToneTable table{};
  for (unsigned level = 0; level < 256; ++level) {
    double v = level;
    if (tone.gamma != 1) v = 255.0 * std::pow(v / 255.0, 1.0 / tone.gamma);
    if (tone.linear) {
      const double s = v / 255.0;
      v = 255.0 * (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    table[level] = static_cast<std::uint8_t>(std::floor(std::clamp(v, 0.0, 255.0) + 0.5));
  }
  return table;
}
#endif

TEST(ToneTable, GammaAndLinearLightAreTheTablesOfGlibcsPow) {
#if defined(__GLIBC__)
  for (const Tone& tone : held_tones()) {
    char gamma[32];
    std::snprintf(gamma, sizeof gamma, "gamma %.2f%s", tone.gamma, tone.linear ? ", linear light" : "");
    EXPECT_EQ(zorvek::drawing::tone_table(tone), through_library_pow(tone)) << gamma;
  }
#else
  GTEST_SKIP() << "the bytes of record were drawn through glibc's pow, not this C library's";
#endif
}

// The same tables, held to their digest as the Linux build makes them.
TEST(ToneTable, EveryBuildMakesTheTablesOfLinux) {
  std::vector<std::uint8_t> tables;
  for (const Tone& tone : held_tones()) {
    const ToneTable table = zorvek::drawing::tone_table(tone);
    tables.insert(tables.end(), table.begin(), table.end());
  }
  EXPECT_EQ(zorvek::testing::digest(tables.data(), tables.size()), 0x797799F93EDA7CFCULL);
}

}  // namespace
