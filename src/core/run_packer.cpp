// SPDX-License-Identifier: MIT
// Run packing: the chosen kernel takes whole chunks of each call's bytes
// (pack_chunks.hpp), and the last bytes go through a plain byte loop; every
// kernel writes the same records.
#include "core/run_packer.hpp"

#include "core/kernels.hpp"
#include "core/pack_chunks.hpp"

namespace zorvek::core {

using kernels::put_run;

std::size_t RunPacker::pack(std::span<const std::uint8_t> bytes, std::uint8_t* out) noexcept {
  const std::size_t n = bytes.size();
  if (n == 0) return 0;
  kernels::PackProgress at{bytes.data(), out, 0, run_};
  std::size_t i = kernels::kernel_set(cpu_)->pack_chunks.run(at, n);
  for (; i < n; ++i) {
    const std::uint8_t byte = at.in[i];
    if (at.run.open) {
      if (byte == at.run.value) continue;
      at.close_run(i);
    }
    if (byte == 0x00 || byte == 0xFF) {
      at.copy_literals(i);
      at.open_run(i);
    }
  }
  if (at.run.open) {
    // Full records now; the remainder waits for the bytes after this call,
    // which it starts before.
    auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(n) - at.run.start);
    for (; length >= kMaxRunRecordLength; length -= kMaxRunRecordLength)
      at.out = put_run(at.out, at.run.value, kMaxRunRecordLength);
    at.run.start = -static_cast<std::int64_t>(length);
  } else {
    at.copy_literals(n);
  }
  run_ = at.run;
  return static_cast<std::size_t>(at.out - out);
}

std::size_t RunPacker::finish(std::uint8_t* out) noexcept {
  std::uint8_t* o = out;
  if (run_.open && run_.start < 0) o = put_run(o, run_.value, static_cast<std::uint32_t>(-run_.start));
  run_ = {};
  return static_cast<std::size_t>(o - out);
}

std::size_t RunPacker::pack_repeated(std::uint8_t value, std::uint64_t n, std::uint8_t* out) noexcept {
  if (n == 0) return 0;
  std::uint8_t* o = out;
  if (run_.open && run_.value != value) o += finish(o);
  if (!run_.open) run_ = {true, value, 0};
  auto length = static_cast<std::uint64_t>(-run_.start) + n;
  for (; length >= kMaxRunRecordLength; length -= kMaxRunRecordLength) o = put_run(o, value, kMaxRunRecordLength);
  run_.start = -static_cast<std::int64_t>(length);
  return static_cast<std::size_t>(o - out);
}

}  // namespace zorvek::core
