// SPDX-License-Identifier: MIT
// The wavefront of eight rows, built for AVX2 (this file alone), and run
// only where the processor has it.
#include "pictures/wavefront.hpp"

namespace zorvek::pictures::wavefront {

using V8 = std::int32_t __attribute__((vector_size(32)));

bool run_8(Dither dither, const Group& group) {
  switch (dither) {
    case Dither::atkinson: run<kAtkinsonKernel, V8, 8>(group); return true;
    case Dither::jarvis: run<kJarvisKernel, V8, 8>(group); return true;
    case Dither::stucki: run<kStuckiKernel, V8, 8>(group); return true;
    case Dither::burkes: run<kBurkesKernel, V8, 8>(group); return true;
    case Dither::sierra: run<kSierraKernel, V8, 8>(group); return true;
    case Dither::sierra_2: run<kSierra2Kernel, V8, 8>(group); return true;
    case Dither::sierra_lite: run<kSierraLiteKernel, V8, 8>(group); return true;
    default: return false;
  }
}

}  // namespace zorvek::pictures::wavefront
