// SPDX-License-Identifier: MIT
// The ring is handed back and forth under one lock, a batch at a time: at a
// MiB a batch, the lock is taken a few hundred times a second at most.
#include "read_ahead.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace zorvek::cli {

namespace {
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
// One batch being read, one being used, and two to even out the pace.
constexpr std::size_t kBatches = 4;
}  // namespace

ReadAhead::ReadAhead(pictures::PictureReader& picture, ReadCancel* cancel)
    : picture_(picture),
      cancel_(cancel),
      width_(std::max<std::size_t>(picture.width(), 1)),
      rows_per_batch_(static_cast<std::uint32_t>(
          std::clamp<std::size_t>(kBatchBytes / width_, 1, std::max<std::uint32_t>(picture.height(), 1)))),
      ring_(kBatches) {
  for (auto& batch : ring_) batch.levels.resize(width_ * rows_per_batch_);
  try {
    reader_ = std::thread([this] { read_all(); });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes): the rows are read on this
    // thread as they are asked for, into the first batch.
    ring_.resize(1);
  }
}

ReadAhead::~ReadAhead() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Rows left unread: the reader may be waiting for input that is late or
  // never comes, and nobody needs it any more.
  if (delivered_ < picture_.height() && cancel_ != nullptr) cancel_->raise();
  reader_.join();
}

void ReadAhead::read_all() noexcept {
  const std::uint32_t height = picture_.height();
  std::uint32_t y = 0;
  for (std::size_t slot = 0; y < height; slot = (slot + 1) % ring_.size()) {
    Batch& batch = ring_[slot];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || batch.rows == 0; });
      if (stopping_) return;
    }
    // The batch is this thread's until it is marked filled.
    const std::uint32_t want = std::min(rows_per_batch_, height - y);
    std::uint32_t got = 0;
    std::exception_ptr failure;
    try {
      for (; got < want; ++got) {
        // Between rows too: a stopped reader (the writing failed) should not
        // wait on a slow input for the rest of a batch nobody will use.
        if (stopping_.load(std::memory_order_relaxed)) return;
        picture_.read_row(batch.levels.data() + got * width_);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    y += got;
    {
      std::lock_guard lock(mutex_);
      batch.rows = got;
      batch.failure = failure;
    }
    changed_.notify_all();
    if (failure) return;
  }
}

const std::uint8_t* ReadAhead::next() {
  // Past the last row the reader thread has ended: waiting would be for ever.
  if (delivered_ == picture_.height()) throw std::out_of_range("read past the picture's last row");
  ++delivered_;
  if (!reader_.joinable()) {
    picture_.read_row(ring_[0].levels.data());
    return ring_[0].levels.data();
  }
  if (holding_ && row_ < ring_[batch_].rows) return ring_[batch_].levels.data() + row_++ * width_;
  std::unique_lock lock(mutex_);
  if (holding_) {
    Batch& used = ring_[batch_];
    if (used.failure) std::rethrow_exception(used.failure);
    used.rows = 0;
    changed_.notify_all();
    batch_ = (batch_ + 1) % ring_.size();
  }
  Batch& batch = ring_[batch_];
  changed_.wait(lock, [&] { return batch.rows > 0 || batch.failure; });
  holding_ = true;
  if (batch.rows == 0) std::rethrow_exception(batch.failure);
  row_ = 1;
  return batch.levels.data();
}

}  // namespace zorvek::cli
