// SPDX-License-Identifier: MIT
// Any error-diffusion kernel of reach 2 (two pixels each side, two rows
// down), its rows side by side in the lanes of a vector: lane i runs row i
// of a group kSkew pixels behind lane i - 1, on a wavefront, as
// Floyd-Steinberg's own rows do in dither.cpp. Each lane does exactly the
// arithmetic of its row a pixel at a time, left to right, at any strength
// (Floyd-Steinberg's at full strength has its own rows side by side); a
// test compares them with the definition.
//
// Each lane sums what it hands to the next row and the one after in two
// windows of 5 cells about its pixel; the window's oldest cell is complete
// once the pixel has moved two past it, and crosses to the lane that
// reads it, a lane down for the next row (one step later) or two lanes
// down for the row after (four steps later). The group's first two rows
// take what the rows above the group left in memory (in0, in1), and its
// last two leave theirs there for the next group, in place: a cell is
// always read before it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>  // integer_sequence: types alone

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "drawing/dither.hpp"

namespace zorvek::drawing::wavefront {

constexpr std::int32_t kOne = 256;
constexpr std::int32_t kMiddle = 128 * kOne;
constexpr std::ptrdiff_t kSkew = 3;
constexpr std::ptrdiff_t kStretch = 256;

// What a group's pass works on. rows: each lane's levels, readable 24
// before and after the row. in0, in1: the error the group's first two rows
// receive from above, readable and writable 32 cells beyond each end.
// columns: kStretch x lanes. black_lanes: a byte a step, bit i set when
// lane i's pixel came out black.
struct Group {
  const std::uint8_t* rows[8];
  std::ptrdiff_t width;
  bool invert;
  std::int32_t strength;  // the percentage of each error handed on
  std::int32_t* in0;
  std::int32_t* in1;
  std::int32_t* columns;
  std::uint8_t* black_lanes;
};

// The templates below have no linkage: dither_avx2.cpp builds them for
// AVX2, and no copy of them (or of anything they call, hence no standard
// library) may stand in for the baseline one that dither.cpp builds.
namespace {

// Share j of an error e is (e * factor) >> shift, rounded down: for a
// divisor of a power of two exactly e * weight / divisor, by a shift; else
// factor is round(65536 weight / divisor), and shift 16. Either way every
// product stays inside 32 bits for any level and error a pixel can have
// (below 2^17 in size: factor is at most 12483, for 8/42).
template <const Kernel& K>
constexpr bool kPowerOfTwo = (K.divisor & (K.divisor - 1)) == 0;

template <const Kernel& K>
constexpr int shift() {
  if constexpr (!kPowerOfTwo<K>) return 16;
  int n = 0;
  while ((1 << n) < K.divisor) ++n;
  return n;
}

template <const Kernel& K, unsigned J>
constexpr std::int32_t factor() {
  if constexpr (kPowerOfTwo<K>) return K.shares[J].weight;
  return (2 * 65536 * K.shares[J].weight + K.divisor) / (2 * K.divisor);
}

template <class V, unsigned L>
struct Lanes {
  // Each lane takes the one before's (up) or the one two before's.
  static V up1(V v) { return shift<1>(v, std::make_integer_sequence<int, static_cast<int>(L)>{}); }
  static V up2(V v) { return shift<2>(v, std::make_integer_sequence<int, static_cast<int>(L)>{}); }
  template <int N, int... I>
  static V shift(V v, std::integer_sequence<int, I...>) {
    const V zero{};
    return __builtin_shufflevector(v, zero, (I >= N ? I - N : static_cast<int>(L))...);
  }
  static V splat(std::int32_t a) {
    V v{};
    for (unsigned i = 0; i < L; ++i) v[i] = a;
    return v;
  }
  static unsigned black_bits(V white) {
#if defined(__AVX2__)
    if constexpr (L == 8) return ~static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(white))) & 0xFFU;
#endif
#if defined(__SSE2__)
    if constexpr (L == 4) return ~static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(white))) & 0xFU;
#endif
    unsigned bits = 0;
    for (unsigned i = 0; i < L; ++i) bits |= white[i] == 0 ? 1U << i : 0U;
    return bits;
  }
};

// The unsigned counterpart of L lanes of errors (1: a single one).
template <unsigned L>
struct UnsignedLanes;
template <>
struct UnsignedLanes<1> {
  using type = std::uint32_t;
};
template <>
struct UnsignedLanes<4> {
  using type = std::uint32_t __attribute__((vector_size(16)));
};
template <>
struct UnsignedLanes<8> {
  using type = std::uint32_t __attribute__((vector_size(32)));
};

// e x strength / 100 in each lane, rounded down (towards minus infinity),
// for any error a pixel can have (below 2^17 in size): lifted into unsigned
// range by a multiple of 100 first, where the division by a constant is a
// multiply and a shift, with no branch and no correction for the sign. The
// row run a pixel at a time (dither.cpp) takes it for one lane.
template <class V, unsigned L>
V scaled(V e, std::int32_t strength) {
  using U = typename UnsignedLanes<L>::type;
  constexpr std::uint32_t kLift = 100U << 24;
  return __builtin_bit_cast(V, (__builtin_bit_cast(U, e * strength) + kLift) / 100U) -
         static_cast<std::int32_t>(kLift / 100U);
}

// kScaled: strength below 100, each lane's error scaled before it is split.
template <const Kernel& K, class V, unsigned L, bool kScaled = false>
void run(const Group& g) {
  using Ops = Lanes<V, L>;
  // Signed, so that offsets from a column stay signed where ptrdiff_t is
  // no wider than unsigned (32-bit builds).
  constexpr auto kLanes = static_cast<std::ptrdiff_t>(L);
  constexpr std::ptrdiff_t kLastLag = kSkew * (kLanes - 1);
  const std::ptrdiff_t w = g.width;
  // The last lane's last window cell leaves when it reaches x = w + 1.
  const std::ptrdiff_t steps = w + 2 + kLastLag;
  const std::uint8_t flip = g.invert ? 0xFF : 0x00;
  V right{}, right2{};
  V below[5] = {}, after[5] = {};  // the windows, for x - 2 to x + 2
  V down1{};                       // the next row's cell that left a step ago
  V down2[4] = {};                 // the row after's, one to four steps ago
  V lag;
  for (unsigned i = 0; i < L; ++i) lag[i] = static_cast<std::int32_t>(kSkew * i);
  const V white_level = Ops::splat(255 * kOne), middle = Ops::splat(kMiddle - 1);
  for (std::ptrdiff_t from = 0; from < steps; from += kStretch) {
    const std::ptrdiff_t n = steps - from < kStretch ? steps - from : kStretch;
    for (std::ptrdiff_t i = 0; i < kLanes; ++i) {
      const std::uint8_t* row = g.rows[i] + from - kSkew * i;
      for (std::ptrdiff_t k = 0; k < n; ++k) g.columns[k * kLanes + i] = (row[k] ^ flip) * kOne;
    }
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const std::ptrdiff_t s = from + k;
      V base;
      __builtin_memcpy(&base, g.columns + k * kLanes, sizeof base);
      V now = Ops::up1(down1) + Ops::up2(down2[3]);
      now[0] += g.in0[s];
      now[1] += g.in1[s - kSkew];
      V value = base + now + right;
      if (s < kLastLag || s >= w) {
        const V x = Ops::splat(static_cast<std::int32_t>(s)) - lag;
        value &= (x >= 0) & (x < static_cast<std::int32_t>(w));
      }
      const V white = value > middle;
      g.black_lanes[s] = static_cast<std::uint8_t>(Ops::black_bits(white));
      V e = value - (white & white_level);
      if constexpr (kScaled) e = scaled<V, L>(e, g.strength);
      V share[K.count];
      V given{};
      [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) {
        ((share[J] = static_cast<int>(J) == K.remainder ? V{} : (e * factor<K, J>()) >> shift<K>(), given += share[J]), ...);
      }(std::make_integer_sequence<unsigned, K.count>{});
      if constexpr (K.remainder >= 0) share[K.remainder] = e - given;
      right = right2;
      right2 = V{};
      [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) {
        (
            [&] {
              constexpr Share c = K.shares[J];
              if constexpr (c.dy == 0) {
                (c.dx == 1 ? right : right2) += share[J];
              } else if constexpr (c.dy == 1) {
                below[c.dx + 2] += share[J];
              } else {
                after[c.dx + 2] += share[J];
              }
            }(),
            ...);
      }(std::make_integer_sequence<unsigned, K.count>{});
      // The cells at x - 2 are complete: they cross to the lanes below.
      const std::ptrdiff_t column = s - 2;
      g.in0[column - kSkew * (kLanes - 2)] = after[0][L - 2];
      g.in0[column - kLastLag] += below[0][L - 1];
      g.in1[column - kLastLag] = after[0][L - 1];
      down1 = below[0];
      down2[3] = down2[2];
      down2[2] = down2[1];
      down2[1] = down2[0];
      down2[0] = after[0];
      for (unsigned j = 0; j < 4; ++j) {
        below[j] = below[j + 1];
        after[j] = after[j + 1];
      }
      below[4] = V{};
      after[4] = V{};
    }
  }
}

}  // namespace

}  // namespace zorvek::drawing::wavefront
