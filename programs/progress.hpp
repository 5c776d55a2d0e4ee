// SPDX-License-Identifier: MIT
// Progress of long work on stderr, for a person watching a terminal: the
// share of the input read, redrawn in place a few times a second at most.
#pragma once

#include <chrono>
#include <string>

namespace zorvek::cli {

class Progress {
 public:
  // Shows nothing unless enabled (stderr is a terminal and -q was not given).
  Progress(bool enabled, std::string label);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // fraction: 0 to 1. Cheap enough to call for every block.
  void update(double fraction) noexcept;
  // Wipes the line, so that a message that follows stands alone.
  void clear() noexcept;

  // Whether progress is worth showing here: stderr is a terminal.
  static bool terminal() noexcept;

 private:
  bool enabled_;
  bool shown_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace zorvek::cli
