// SPDX-License-Identifier: MIT
// The processor is asked each time: the answer is a few loads from a table
// the compiler's runtime filled at load time, and keeping it ourselves would
// need process-wide state.
#include "core/cpu_path.hpp"

#include "core/simd_support.hpp"

namespace zorvek::core {

bool cpu_path_available(CpuPath path) noexcept {
  switch (path) {
    case CpuPath::portable:
      return true;
#if ZORVEK_X86_KERNELS
    case CpuPath::sse2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
    case CpuPath::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
    case CpuPath::sse2:
    case CpuPath::avx2:
      return false;
#endif
#if ZORVEK_AVX512_KERNELS
    case CpuPath::avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
#else
    case CpuPath::avx512:
      return false;
#endif
  }
  return false;
}

CpuPath fastest_cpu_path() noexcept {
  if (cpu_path_available(CpuPath::avx512)) return CpuPath::avx512;
  if (cpu_path_available(CpuPath::avx2)) return CpuPath::avx2;
  if (cpu_path_available(CpuPath::sse2)) return CpuPath::sse2;
  return CpuPath::portable;
}

const char* cpu_path_name(CpuPath path) noexcept {
  switch (path) {
    case CpuPath::portable: return "portable";
    case CpuPath::sse2: return "sse2";
    case CpuPath::avx2: return "avx2";
    case CpuPath::avx512: return "avx512";
  }
  return "unknown";
}

}  // namespace zorvek::core
