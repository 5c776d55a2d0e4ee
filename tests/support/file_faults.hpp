// SPDX-License-Identifier: MIT
// A link-time seam over what the conversion asks of the system: the test
// executable that uses it is linked with -Wl,--wrap=NAME for each function,
// so the core's calls come here first. Each call is recorded, and the N-th
// can be made to fail, once or from then on, the way the real function fails.
// The library itself is built without any seam. Linux (glibc) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvek::testing::faults {

enum class Operation {
  allocate,     // operator new[] (nothrow): returns null
  open,         // fopen: returns null
  identify,     // stat, fstat: return -1 with EIO
  read,         // fread: reads nothing, sets the stream's error indicator
  write,        // fwrite: writes nothing, sets the stream's error indicator
  flush,        // fflush: flushes nothing, sets the stream's error indicator
  error_check,  // ferror: reports an error
  close,        // fclose: closes the stream (as glibc always does), returns EOF
  remove,       // remove: removes nothing, returns -1 with EACCES
};

const char* name(Operation operation) noexcept;

enum class Mode { once, from_then_on };

struct Call {
  Operation operation;
  std::string file;  // the path the call concerns, through its stream if it has one
  bool failed;
};

// Starts recording calls. With fail_at > 0, the call of that number (from 1)
// fails, and with Mode::from_then_on every later call too.
void start(std::uint64_t fail_at = 0, Mode mode = Mode::once);

// Stops recording and returns the calls seen since start().
std::vector<Call> stop();

// Streams opened through the seam and not closed since (recorded or not).
std::size_t open_streams();

}  // namespace zorvek::testing::faults
