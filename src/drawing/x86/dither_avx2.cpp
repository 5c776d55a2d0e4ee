// SPDX-License-Identifier: MIT
// The error-diffusion loops that gain most from wider vectors, built for
// AVX2 (this file alone) and run only where the processor has it: the
// wavefront of eight rows, and the second pass of a row run a pixel at a
// time.
#include "drawing/hand_down.hpp"
#include "drawing/wavefront.hpp"

namespace zorvek::drawing {

namespace wavefront {

using V8 = std::int32_t __attribute__((vector_size(32)));

bool run_8(Dither dither, const Group& group) {
  return with_kernel(dither, [&]<const Kernel& K>() {
    if (group.strength == 100)
      run<K, V8, 8, false>(group);
    else
      run<K, V8, 8, true>(group);
  });
}

}  // namespace wavefront

namespace hand_down {

bool avx2(Dither dither, bool backward, const std::int32_t* errors, std::int32_t* next, std::int32_t* after,
          std::ptrdiff_t w) {
  return run_method(dither, backward, errors, next, after, w);
}

}  // namespace hand_down

}  // namespace zorvek::drawing
