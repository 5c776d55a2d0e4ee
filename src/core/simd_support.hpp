// SPDX-License-Identifier: MIT
// Internal to the codec: whether this compiler and target can build the x86
// kernels. They are compiled for their instruction set function by function
// (target attributes), never for the whole file, so the rest of the library
// keeps running on any processor of the platform; GCC and Clang only.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZORVEK_X86_KERNELS 1
#include <immintrin.h>
#define ZORVEK_TARGET_SSE2 __attribute__((target("sse2")))
#define ZORVEK_TARGET_AVX2 __attribute__((target("avx2")))
#define ZORVEK_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
#else
#define ZORVEK_X86_KERNELS 0
#endif

// The 512-bit kernels work on 64-bit masks, so they are for 64-bit x86 only,
// and not on Windows: its stack is only 16-byte aligned, and GCC does not
// realign it there for 64-byte spills.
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
