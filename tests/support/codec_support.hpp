// SPDX-License-Identifier: MIT
// The core's pieces that only the tests and the fuzzers use, built on its
// public classes: a body expanded in one call (or only counted, with no
// image at all), and the header's search as it was first written, trying
// each candidate in turn, which the linear search in the reader must agree
// with on every input (it takes time quadratic in the data: short inputs
// only).
#pragma once

#include <cstdint>
#include <span>

#include "core/bitmap_format.hpp"

namespace zorvek::testing {

struct Expansion {
  core::ReadError error = core::ReadError::none;
  std::size_t consumed = 0;    // body bytes read as records
  std::uint64_t produced = 0;  // image bytes they expand to
  core::PackedStats stats;
};

// Expands packed records in order until count image bytes are produced.
// out, when not null, receives them and must hold count bytes; when null,
// they are only counted (through a block of the function's own), so that
// any count can be checked without its image.
Expansion expand_packed_body(std::span<const std::uint8_t> body, std::uint64_t count, std::uint8_t* out,
                             core::CpuPath cpu = core::fastest_cpu_path(core::Kernel::expand));

struct HeaderFound {
  core::ReadError error = core::ReadError::none;
  core::BitmapHeader header;
};

// The header's rule, tried candidate by candidate: the first LF followed by
// 0xFD and both sizes; else each 0xFD before the first LF, in order, whose
// body to the end of the file is empty or exactly the blank packed records
// of its sizes' count.
HeaderFound read_header_candidate_by_candidate(std::span<const std::uint8_t> file);

}  // namespace zorvek::testing
