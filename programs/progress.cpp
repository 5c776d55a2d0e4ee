// SPDX-License-Identifier: MIT
// Progress drawn with a carriage return, never more often than the eye reads.
#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace zorvek::cli {

namespace {
// Redraws one stderr line at most once per interval, remembering whether it is shown so that
// clearing wipes only what was drawn.
constexpr auto kInterval = std::chrono::milliseconds(250);
}

// The first draw waits a full interval, so work finished within 250 ms shows nothing.
Progress::Progress(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), next_(std::chrono::steady_clock::now() + kInterval) {}

Progress::~Progress() { clear(); }

bool Progress::terminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

void Progress::update(double fraction) noexcept {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + kInterval;
  // Truncates: 0.999 shows 99%. The padded width overwrites the previous figure.
  std::fprintf(stderr, "\r%s: %3d%%", label_.c_str(), static_cast<int>(fraction * 100.0));
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() noexcept {
  if (!shown_) return;
  // The carriage return erases nothing; the escape clears to the line's end.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace zorvek::cli
