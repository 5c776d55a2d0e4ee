// SPDX-License-Identifier: MIT
// The packed body: runs of 0x00 and of 0xFF become run records, every other
// byte is its own literal. Streams: bytes may arrive in blocks of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/cpu_path.hpp"

namespace zorvek::core {

// Record lengths are 16 bits, so a longer run is cut into records of this
// length, then one record for the remainder; a reader expanding records in
// order gets every byte back.
inline constexpr std::uint32_t kMaxRunRecordLength = 65535;

// The run that reaches the end of the bytes packed so far and may go on into
// the next ones: the one state that every packing kernel takes and hands on.
// start counts from the first byte of the bytes being packed; a run carried
// in from earlier bytes starts before them, at minus the number of its bytes
// not yet written as records.
struct OpenRun {
  bool open = false;
  std::uint8_t value = 0;  // 0x00 or 0xFF
  std::int64_t start = 0;
};

class RunPacker {
 public:
  // cpu: the kernel's path; it must be available.
  explicit RunPacker(CpuPath cpu = fastest_cpu_path(Kernel::pack)) noexcept : cpu_(cpu) {}

  // Bytes that pack() may write for n more input bytes: a lone 0x00 costs
  // two, and a run left open by the previous call may close here (four).
  static constexpr std::size_t max_packed_size(std::size_t n) noexcept { return 2 * n + 4; }
  // Bytes that finish() may write.
  static constexpr std::size_t kMaxFinishSize = 4;

  // Appends the records of bytes to out (room for max_packed_size). A run
  // reaching the end of bytes stays open for the next call. Returns the number
  // of bytes written.
  std::size_t pack(std::span<const std::uint8_t> bytes, std::uint8_t* out) noexcept;

  // Appends the records of n bytes of value (0x00 or 0xFF) without looking
  // at any: blank paper at any length. out needs room for
  // max_repeated_size(n). Returns the number of bytes written.
  std::size_t pack_repeated(std::uint8_t value, std::uint64_t n, std::uint8_t* out) noexcept;
  static constexpr std::uint64_t max_repeated_size(std::uint64_t n) noexcept {
    return kMaxFinishSize * (n / kMaxRunRecordLength + 1) + kMaxFinishSize;
  }

  // Closes the open run, if any. Returns the number of bytes written.
  std::size_t finish(std::uint8_t* out) noexcept;

 private:
  CpuPath cpu_;
  // Between calls, -start is always below kMaxRunRecordLength: whole records
  // of a long run are written as soon as they are complete.
  OpenRun run_;
};

}  // namespace zorvek::core
