// SPDX-License-Identifier: MIT
// The second pass of an error-diffusion row run one at a time (serpentine,
// where each row waits for the whole row above: along_row in dither.cpp).
// Once the row's errors are all known, each cell of the two rows below is
// a sum of shares of the errors of the five pixels above it, and no sum
// waits on another: the loop runs as many cells at once as the vector unit
// holds. The shares are those of the wavefront (wavefront.hpp), cell for
// cell, and the one at the kernel's remainder is what the others leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>  // integer_sequence: types alone

#include "drawing/dither.hpp"
#include "drawing/wavefront.hpp"

namespace zorvek::drawing::hand_down {

// The same, compiled inside AVX2's target (x86/dither_avx2.cpp), for a
// caller that has made sure the processor has it: false, having done
// nothing, where dither is no kernel.
bool avx2(Dither dither, bool backward, const std::int32_t* errors, std::int32_t* next, std::int32_t* after,
          std::ptrdiff_t w);

// No linkage, as in wavefront.hpp: compiled once for each instruction set,
// inside the function of its target that calls it.
namespace {

// Every share of e but the one at the remainder, added up.
template <const Kernel& K>
ZORVEK_ALWAYS_INLINE inline std::int32_t given(std::int32_t e) {
  std::int32_t sum = 0;
  [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) ZORVEK_ALWAYS_INLINE {
    ((sum += static_cast<int>(J) == K.remainder ? 0 : (e * wavefront::factor<K, J>()) >> wavefront::shift<K>()), ...);
  }(std::make_integer_sequence<unsigned, K.count>{});
  return sum;
}

// errors: the row's, by x on the picture whichever way the row ran (when
// kBackward, right to left, the kernel mirrored), blank four cells past
// each end. Each cell of next takes its shares (added to what it holds);
// each of after is stored (no row has given it anything yet). Cells -2 to
// w + 1: those past the row's ends land in the margins and are never read.
template <const Kernel& K, bool kBackward>
ZORVEK_ALWAYS_INLINE inline void run(const std::int32_t* errors, std::int32_t* next, std::int32_t* after,
                                     std::ptrdiff_t w) {
  for (std::ptrdiff_t c = -2; c < w + 2; ++c) {
    std::int32_t to_next = 0, to_after = 0;
    [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) ZORVEK_ALWAYS_INLINE {
      (
          [&]() ZORVEK_ALWAYS_INLINE {
            constexpr Share s = K.shares[J];
            if constexpr (s.dy > 0) {
              // The pixel whose share lands on c: dx before it along the scan.
              const std::int32_t e = errors[c + (kBackward ? s.dx : -s.dx)];
              const std::int32_t share = static_cast<int>(J) == K.remainder
                                             ? e - given<K>(e)
                                             : (e * wavefront::factor<K, J>()) >> wavefront::shift<K>();
              (s.dy == 1 ? to_next : to_after) += share;
            }
          }(),
          ...);
    }(std::make_integer_sequence<unsigned, K.count>{});
    next[c] += to_next;
    after[c] = to_after;
  }
}

// The kernel of a method, by its row in the table.
inline bool run_method(Dither dither, bool backward, const std::int32_t* errors, std::int32_t* next,
                       std::int32_t* after, std::ptrdiff_t w) {
  return with_kernel(dither, [&]<const Kernel& K>() { (backward ? run<K, true> : run<K, false>)(errors, next, after, w); });
}

}  // namespace

}  // namespace zorvek::drawing::hand_down
