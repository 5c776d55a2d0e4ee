// SPDX-License-Identifier: MIT
// The error-diffusion loops that gain most from wider vectors, built for
// AVX2 (this file alone) and run only where the processor has it: the
// wavefront of eight rows, and the second pass of a row run a pixel at a
// time.
#include "pictures/hand_down.hpp"
#include "pictures/wavefront.hpp"

namespace zorvek::pictures {

namespace wavefront {

using V8 = std::int32_t __attribute__((vector_size(32)));

template <bool kScaled>
bool run_8_of(Dither dither, const Group& group) {
  switch (dither) {
    case Dither::floyd_steinberg: run<kFloydSteinbergKernel, V8, 8, kScaled>(group); return true;
    case Dither::atkinson: run<kAtkinsonKernel, V8, 8, kScaled>(group); return true;
    case Dither::jarvis: run<kJarvisKernel, V8, 8, kScaled>(group); return true;
    case Dither::stucki: run<kStuckiKernel, V8, 8, kScaled>(group); return true;
    case Dither::burkes: run<kBurkesKernel, V8, 8, kScaled>(group); return true;
    case Dither::sierra: run<kSierraKernel, V8, 8, kScaled>(group); return true;
    case Dither::sierra_2: run<kSierra2Kernel, V8, 8, kScaled>(group); return true;
    case Dither::sierra_lite: run<kSierraLiteKernel, V8, 8, kScaled>(group); return true;
    default: return false;
  }
}

bool run_8(Dither dither, const Group& group) {
  return group.strength == 100 ? run_8_of<false>(dither, group) : run_8_of<true>(dither, group);
}

}  // namespace wavefront

namespace hand_down {

bool avx2(Dither dither, bool backward, const std::int32_t* errors, std::int32_t* next, std::int32_t* after,
          std::ptrdiff_t w) {
  return run_method(dither, backward, errors, next, after, w);
}

}  // namespace hand_down

}  // namespace zorvek::pictures
