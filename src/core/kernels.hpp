// SPDX-License-Identifier: MIT
// Internal to the codec: the contract between the codec and its kernels.
// Each instruction set has one file holding its kernels (kernels_portable.cpp,
// x86/kernels_sse2.cpp, x86/kernels_avx2.cpp, x86/kernels_avx512.cpp): its
// pair decoder, and its pack and expand kernels, which are the one chunk
// algorithm of each direction compiled over that set's primitives (AVX-512
// has the decoder alone). Each kernel states the processor features its code
// uses; cpu_path.cpp chooses by them, one kernel at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu_path.hpp"

// Whether this compiler and target can build the x86 kernels. They are
// compiled for their instruction set function by function (target
// attributes), never for the whole file, so the rest of the library keeps
// running on any processor of the platform; GCC and Clang only.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZORVEK_X86_KERNELS 1
#else
#define ZORVEK_X86_KERNELS 0
#endif

// The 512-bit kernel is for 64-bit x86 only, and not on Windows: its stack
// is only 16-byte aligned, and GCC does not realign it there for 64-byte
// spills.
#if ZORVEK_X86_KERNELS && defined(__x86_64__) && !defined(_WIN32)
#define ZORVEK_AVX512_KERNELS 1
#else
#define ZORVEK_AVX512_KERNELS 0
#endif

// Lets a kernel's loop be written once and compiled inside each target.
#if defined(__GNUC__) || defined(__clang__)
#define ZORVEK_ALWAYS_INLINE __attribute__((always_inline))
#else
#define ZORVEK_ALWAYS_INLINE
#endif

namespace zorvek::core::kernels {

struct PackProgress;
struct ExpandProgress;

// Packing and expanding both look at chunks of this many bytes; each
// instruction set's part of both is the chunk's masks, a primitive (and,
// where it has them, stores and a test for blank stretches), never an
// algorithm of its own: pack_chunks.hpp and expand_chunks.hpp are the one
// algorithm per direction.
inline constexpr std::size_t kChunk = 64;

struct ChunkMasks {
  std::uint64_t zeros;  // bit k: byte k is 0x00
  std::uint64_t fulls;  // bit k: byte k is 0xFF
};

// Decodes pairs of text (2 characters each, n pairs at most) into out, as
// many as its steps take, and returns how many. The rest falls to the next
// narrower path's decoder; the portable one leaves none. So a path's decoder
// needs every feature that the narrower paths' decoders need.
using DecodePairs = std::size_t (*)(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept;

// Packs whole chunks of the call's n bytes while its reads and copies stay
// inside them (see pack_chunks.hpp) and returns where it stopped; the
// packer's byte loop does the rest.
using PackChunks = std::size_t (*)(PackProgress& at, std::size_t n) noexcept;

// Expands whole chunks of packed records, of n bytes in all, from where at
// stands (see expand_chunks.hpp); the packed reader's byte loop does the rest.
using ExpandChunks = void (*)(ExpandProgress& at, std::size_t n) noexcept;

template <typename Function>
struct KernelEntry {
  // Every feature its code uses, those its target implies included (an
  // AVX2 target may use any SSE2 instruction).
  CpuFeatures needs = 0;
  // Null where the instruction set offers no kernel of this kind.
  Function run = nullptr;
};

// What one instruction set's file offers.
struct KernelSet {
  KernelEntry<DecodePairs> decode_pairs;
  KernelEntry<PackChunks> pack_chunks;
  KernelEntry<ExpandChunks> expand_chunks;
};

extern const KernelSet kPortableKernels;
#if ZORVEK_X86_KERNELS
extern const KernelSet kSse2Kernels;
extern const KernelSet kAvx2Kernels;
#endif
#if ZORVEK_AVX512_KERNELS
extern const KernelSet kAvx512Kernels;
#endif

// The kernels of a path, or null where this build has none.
const KernelSet* kernel_set(CpuPath cpu) noexcept;

}  // namespace zorvek::core::kernels
