// SPDX-License-Identifier: MIT
// Which instruction set each of the codec's kernels uses. Every path
// computes the same bytes; the fast ones are chosen by asking the processor
// at run time, so that one build runs everywhere, and the portable one is
// the fallback (and the yardstick the tests hold the others to). Each kernel
// is chosen by what it needs itself, and a path may offer some kinds of
// kernel only: AVX-512 decodes pairs, and leaves packing and expanding to
// AVX2.
#pragma once

#include <cstdint>

namespace zorvek::core {

// In order of width: a wider path may use all that a narrower one does.
enum class CpuPath {
  portable,  // plain C++: tables and 64-bit words
  sse2,      // x86 with SSE2 (every x86-64; most 32-bit x86)
  avx2,      // x86 with AVX2, enabled by the operating system
  avx512,    // x86 with AVX-512 (which extensions: each kernel's own), likewise
};

inline constexpr CpuPath kEveryCpuPath[] = {CpuPath::portable, CpuPath::sse2, CpuPath::avx2, CpuPath::avx512};

enum class Kernel {
  pair_decode,  // image text to bytes (PairDecoder, decode_pairs)
  pack,         // bytes to run records (RunPacker)
  expand,       // run records to bytes (PackedReader)
};

// Processor features a kernel may need, one bit each; a feature counts only
// when the operating system also saves the registers it uses.
using CpuFeatures = std::uint32_t;
namespace cpu_feature {
inline constexpr CpuFeatures sse2 = 1u << 0;
inline constexpr CpuFeatures avx2 = 1u << 1;
inline constexpr CpuFeatures avx512f = 1u << 2;
inline constexpr CpuFeatures avx512bw = 1u << 3;
}  // namespace cpu_feature

// The features of the processor this runs on.
CpuFeatures cpu_features() noexcept;

// True when this build has the kernel on that path and a processor with
// these features can run it.
bool cpu_path_available(Kernel kernel, CpuPath cpu, CpuFeatures features = cpu_features()) noexcept;

// The widest path of the kernel that a processor with these features can run.
CpuPath fastest_cpu_path(Kernel kernel, CpuFeatures features = cpu_features()) noexcept;

// A path for each kernel of a conversion; each must be available for its
// kernel. By default the fastest each has on this processor.
struct KernelPaths {
  CpuPath pair_decode = fastest_cpu_path(Kernel::pair_decode);
  CpuPath pack = fastest_cpu_path(Kernel::pack);
};

// "portable", "sse2", "avx2", "avx512": for benchmarks and test names.
const char* cpu_path_name(CpuPath cpu) noexcept;

}  // namespace zorvek::core
