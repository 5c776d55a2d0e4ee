// SPDX-License-Identifier: MIT
// The one algorithm of error diffusion's rows side by side, for every kernel
// of reach 2 (two pixels each side, two rows down): the rows of a group in
// the lanes of a vector, lane i running row i kSkew pixels behind lane
// i - 1, on a wavefront. Each lane does exactly the arithmetic of its row a
// pixel at a time, left to right, at any strength; a test compares them with
// the definition. Each instruction set's file (x86/dither_sse2.cpp,
// x86/dither_avx2.cpp) supplies its primitives (the rows' levels laid out
// in the lanes, the lanes' black bits, the moves from lane to lane) and
// compiles this inside its target.
//
// Each lane sums what it hands to the next row and the one after in two
// windows of 5 cells about its pixel; the window's oldest cell is complete
// once the pixel has moved two past it, and crosses to the lane that
// reads it, a lane down for the next row (one step later) or two lanes
// down for the row after (four steps later). The group's first two rows
// take what the rows above the group left in memory (in0, in1), and its
// last two leave theirs there for the next group, in place: a cell is
// always read before it is written. A kernel that reaches one row down
// (Floyd-Steinberg's, Sierra Lite's) uses in0 alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>  // integer_sequence: types alone

#include "core/kernels.hpp"  // ZORVEK_ALWAYS_INLINE
#include "drawing/dither.hpp"

namespace zorvek::drawing::wavefront {

constexpr std::int32_t kOne = 256;
constexpr std::int32_t kMiddle = 128 * kOne;
constexpr std::ptrdiff_t kSkew = 3;
constexpr std::ptrdiff_t kStretch = 256;
// The levels are laid out this many steps at a time: a register of bytes
// from each row.
constexpr std::ptrdiff_t kLayOut = 16;

// What a group's pass works on. rows: each lane's levels, readable 24
// before the row and 40 after it. in0, in1: the error the group's first
// two rows receive from above, readable and writable 32 cells beyond each
// end. columns: kStretch x lanes. black_lanes: a byte a step, bit i set
// when lane i's pixel came out black.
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

// The wavefront of one instruction set, 8 lanes (AVX2) or 4 (SSE2), for a
// caller that has made sure the processor has it: false, having done
// nothing, where dither is no kernel.
bool run_avx2(Dither dither, const Group& group);
bool run_sse2(Dither dither, const Group& group);

// The templates below have no linkage: each instruction set's file builds
// its own copy inside its target, and none may stand in for another's.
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

// For a divisor of a power of two up to 256, white's part of a share is
// exact: (value m - 255 m) >> k is (value m) >> k less (255 m) >> k, as 255
// levels are a multiple of 256 units. So a share can be taken from the
// pixel's value while black or white is decided, white's part off after.
template <const Kernel& K>
constexpr bool kWhiteExact = kPowerOfTwo<K> && shift<K>() <= 8;

template <const Kernel& K>
constexpr bool reaches_two_rows() {
  for (unsigned j = 0; j < K.count; ++j)
    if (K.shares[j].dy == 2) return true;
  return false;
}

// What every instruction set's lanes share: V holds L errors, in the
// compiler's vectors. The algorithm below is compiled outside any target
// before it is inlined into one, so no function it calls takes or returns
// a vector by value (a call of another ABI there): by reference, in place.
template <class V, unsigned L>
struct VectorLanes {
  using Vector = V;
  static constexpr unsigned kLanes = L;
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

// e made e x strength / 100 in each lane, rounded down (towards minus infinity),
// for any error a pixel can have (below 2^17 in size): lifted into unsigned
// range by a multiple of 100 first, where the division by a constant is a
// multiply and a shift, with no branch and no correction for the sign. The
// row run a pixel at a time (dither.cpp) takes it for one lane.
template <class V, unsigned L>
ZORVEK_ALWAYS_INLINE inline void scale(V& e, std::int32_t strength) {
  using U = typename UnsignedLanes<L>::type;
  constexpr std::uint32_t kLift = 100U << 24;
  e = __builtin_bit_cast(V, (__builtin_bit_cast(U, e * strength) + kLift) / 100U) -
      static_cast<std::int32_t>(kLift / 100U);
}

// The wavefront over an instruction set's lanes. Lanes: VectorLanes with
//   lay_out(rows, x, flip, columns): for kLayOut steps from x, each lane
//     i's level at x - kSkew i, xor flip, in 1/256ths, step after step;
//   black_bits(white): bit i set where lane i is not all ones;
//   up1(v, first): each lane i of v takes lane i - 1's, the first lane
//     first;
//   up2(v, second): each lane i of v takes lane i - 2's, the second lane
//     second and the first 0.
// kScaled: strength below 100, each lane's error scaled before it is split.
//
// What the next step waits for is kept short: the share to the right, and
// each share to the cell that leaves the window at this step (the lane
// below takes it at the next), are taken from the pixel's value while black
// or white is decided, white's part taken off by a mask after, not from the
// error once it is known.
template <const Kernel& K, class Lanes, bool kScaled>
ZORVEK_ALWAYS_INLINE inline void run(const Group& g) {
  using V = typename Lanes::Vector;
  constexpr unsigned L = Lanes::kLanes;
  // Signed, so that offsets from a column stay signed where ptrdiff_t is
  // no wider than unsigned (32-bit builds).
  constexpr auto kLanes = static_cast<std::ptrdiff_t>(L);
  constexpr std::ptrdiff_t kLastLag = kSkew * (kLanes - 1);
  constexpr bool kTwoRows = reaches_two_rows<K>();
  constexpr int k = shift<K>();
  constexpr std::int32_t kWhite = 255 * kOne;
  // In locals: a store of black bits could change the group, as far as the
  // compiler knows, and every step would read it again.
  const std::ptrdiff_t w = g.width;
  std::int32_t* const in0 = g.in0;
  std::int32_t* const in1 = g.in1;
  std::int32_t* const columns = g.columns;
  std::uint8_t* const black_lanes = g.black_lanes;
  const std::int32_t strength = g.strength;
  const std::uint8_t* rows[L];
  for (unsigned i = 0; i < L; ++i) rows[i] = g.rows[i];
  // The last lane's last window cell leaves when it reaches x = w + 1.
  const std::ptrdiff_t steps = w + 2 + kLastLag;
  const std::uint8_t flip = g.invert ? 0xFF : 0x00;
  // This pixel's share from the one before, and from the one two before;
  // the one before's to the pixel after this one.
  V right{}, right2{}, right2_next{};
  V below[5] = {}, after[5] = {};  // the windows, for x - 2 to x + 2
  V down1{};                       // the next row's cell that left a step ago
  V down2[4] = {};                 // the row after's, one to four steps ago
  V lag;
  for (unsigned i = 0; i < L; ++i) lag[i] = static_cast<std::int32_t>(kSkew * i);
  for (std::ptrdiff_t from = 0; from < steps; from += kStretch) {
    const std::ptrdiff_t n = steps - from < kStretch ? steps - from : kStretch;
    for (std::ptrdiff_t j = 0; j < n; j += kLayOut) Lanes::lay_out(rows, from + j, flip, columns + j * kLanes);
    for (std::ptrdiff_t s = from; s < from + n; ++s) {
      V base;
      __builtin_memcpy(&base, columns + (s - from) * kLanes, sizeof base);
      V now = down1;
      Lanes::up1(now, in0[s]);
      if constexpr (kTwoRows) {
        V two = down2[3];
        Lanes::up2(two, in1[s - kSkew]);
        now += two;
      }
      // What the pixel before gave, last: the rest is ready sooner.
      V value = (base + now + right2) + right;
      if (s < kLastLag || s >= w) {
        const V x = static_cast<std::int32_t>(s) - lag;
        value &= (x >= 0) & (x < static_cast<std::int32_t>(w));
      }
      const V white = value > kMiddle - 1;
      black_lanes[s] = static_cast<std::uint8_t>(Lanes::black_bits(white));
      V e = value - (white & kWhite);
      if constexpr (kScaled) scale<V, L>(e, strength);
      V share[K.count];
      V given{};
      [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) ZORVEK_ALWAYS_INLINE {
        (
            [&]() ZORVEK_ALWAYS_INLINE {
              constexpr Share c = K.shares[J];
              constexpr std::int32_t m = factor<K, J>();
              // On the chain from step to step: the share to the right, and
              // those to the cell that leaves the window now.
              constexpr bool kSoon = (c.dy == 0 && c.dx == 1) || (c.dy == 1 && c.dx == -2);
              if constexpr (static_cast<int>(J) == K.remainder) {
                share[J] = V{};
              } else if constexpr (kSoon && !kScaled && kWhiteExact<K>) {
                share[J] = ((value * m) >> k) - (white & ((kWhite * m) >> k));
              } else if constexpr (kSoon && !kScaled) {
                share[J] = (value * m - (white & (kWhite * m))) >> k;
              } else {
                share[J] = (e * m) >> k;
              }
              given += share[J];
            }(),
            ...);
      }(std::make_integer_sequence<unsigned, K.count>{});
      if constexpr (K.remainder >= 0) share[K.remainder] = e - given;
      right = V{};
      right2 = right2_next;
      right2_next = V{};
      [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) ZORVEK_ALWAYS_INLINE {
        (
            [&]() ZORVEK_ALWAYS_INLINE {
              constexpr Share c = K.shares[J];
              if constexpr (c.dy == 0) {
                (c.dx == 1 ? right : right2_next) += share[J];
              } else if constexpr (c.dy == 1) {
                below[c.dx + 2] += share[J];
              } else {
                after[c.dx + 2] += share[J];
              }
            }(),
            ...);
      }(std::make_integer_sequence<unsigned, K.count>{});
      // The cells at x - 2 are complete: they cross to the lanes below, and
      // the last lanes' to the next group.
      const std::ptrdiff_t column = s - 2;
      if constexpr (kTwoRows) {
        in0[column - kSkew * (kLanes - 2)] = after[0][L - 2];
        in0[column - kLastLag] += below[0][L - 1];
        in1[column - kLastLag] = after[0][L - 1];
      } else {
        in0[column - kLastLag] = below[0][L - 1];
      }
      down1 = below[0];
      if constexpr (kTwoRows) {
        down2[3] = down2[2];
        down2[2] = down2[1];
        down2[1] = down2[0];
        down2[0] = after[0];
      }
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
