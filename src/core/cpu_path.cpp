// SPDX-License-Identifier: MIT
// The one choice of kernels: each kernel's path by the features it states.
// The processor is asked each time: the answer is a few loads from a table
// the compiler's runtime filled at load time, and keeping it ourselves would
// need process-wide state.
#include "core/cpu_path.hpp"

#include <initializer_list>

#include "core/kernels.hpp"

namespace zorvek::core {

CpuFeatures cpu_features() noexcept {
  CpuFeatures features = 0;
#if ZORVEK_X86_KERNELS
  __builtin_cpu_init();
  const struct {
    bool present;
    CpuFeatures feature;
  } checks[] = {
      {__builtin_cpu_supports("sse2") != 0, cpu_feature::sse2},
      {__builtin_cpu_supports("avx2") != 0, cpu_feature::avx2},
      {__builtin_cpu_supports("avx512f") != 0, cpu_feature::avx512f},
      {__builtin_cpu_supports("avx512bw") != 0, cpu_feature::avx512bw},
  };
  for (const auto& check : checks)
    if (check.present) features |= check.feature;
#endif
  return features;
}

bool cpu_path_available(Kernel kernel, CpuPath cpu, CpuFeatures features) noexcept {
  const kernels::KernelSet* set = kernels::kernel_set(cpu);
  if (set == nullptr) return false;
  const auto available = [features](const auto& entry) {
    return entry.run != nullptr && (entry.needs & ~features) == 0;
  };
  return kernel == Kernel::pair_decode ? available(set->decode_pairs)
         : kernel == Kernel::pack      ? available(set->pack_chunks)
                                       : available(set->expand_chunks);
}

CpuPath fastest_cpu_path(Kernel kernel, CpuFeatures features) noexcept {
  for (const CpuPath cpu : {CpuPath::avx512, CpuPath::avx2, CpuPath::sse2})
    if (cpu_path_available(kernel, cpu, features)) return cpu;
  return CpuPath::portable;
}

const char* cpu_path_name(CpuPath cpu) noexcept {
  switch (cpu) {
    case CpuPath::portable: return "portable";
    case CpuPath::sse2: return "sse2";
    case CpuPath::avx2: return "avx2";
    case CpuPath::avx512: return "avx512";
  }
  return "unknown";
}

}  // namespace zorvek::core

namespace zorvek::core::kernels {

const KernelSet* kernel_set(CpuPath cpu) noexcept {
  switch (cpu) {
    case CpuPath::portable: return &kPortableKernels;
#if ZORVEK_X86_KERNELS
    case CpuPath::sse2: return &kSse2Kernels;
    case CpuPath::avx2: return &kAvx2Kernels;
#endif
#if ZORVEK_AVX512_KERNELS
    case CpuPath::avx512: return &kAvx512Kernels;
#endif
    default: return nullptr;
  }
}

}  // namespace zorvek::core::kernels
