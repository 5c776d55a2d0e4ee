// SPDX-License-Identifier: MIT
// Which instruction set the codec's kernels use. Every path computes the
// same bytes; the fast ones are chosen by asking the processor at run time,
// so that one build runs everywhere, and the portable one is the fallback
// (and the yardstick the tests hold the others to).
#pragma once

namespace zorvek::core {

enum class CpuPath {
  portable,  // plain C++: tables and 64-bit words
  sse2,      // x86 with SSE2 (every x86-64; most 32-bit x86)
  avx2,      // x86 with AVX2, enabled by the operating system
  avx512,    // x86 with AVX-512 BW, VBMI and VBMI2 (byte compress), likewise
};

// True when this build has the path and the processor it runs on can take it.
bool cpu_path_available(CpuPath path) noexcept;

// The fastest available path.
CpuPath fastest_cpu_path() noexcept;

// "portable", "sse2", "avx2", "avx512": for benchmarks and test names.
const char* cpu_path_name(CpuPath path) noexcept;

}  // namespace zorvek::core
