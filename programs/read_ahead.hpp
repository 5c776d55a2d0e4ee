// SPDX-License-Identifier: MIT
// A picture's rows read on a thread of their own. Decoding (inflating and
// unfiltering a PNG, turning colour into grey) and what is done with the rows
// (dithering, the text, the writer) each take about as long as the other, so
// on two cores they overlap instead of adding up. Rows travel in a fixed ring
// of batches of about a MiB, so memory stays the same at any size.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "files.hpp"
#include "pictures/pictures.hpp"

namespace zorvek::cli {

class ReadAhead {
 public:
  // Starts reading picture's rows at once. The picture is the reader
  // thread's alone until this object is gone. Where no thread can be
  // started, rows are read when next() asks for them. cancel, when given,
  // is what the picture's input waits with (InputStream::cancel_with).
  explicit ReadAhead(pictures::PictureReader& picture, ReadCancel* cancel = nullptr);
  // Stops the reader thread: it finishes at most the row it is reading, and
  // a wait for input on a pipe is called off through cancel.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next row's width() grey levels, valid until the next call. Throws
  // what reading that row threw (a PictureError for a damaged picture). At most
  // height() calls.
  const std::uint8_t* next();

 private:
  struct Batch {
    std::vector<std::uint8_t> levels;
    std::uint32_t rows = 0;  // filled; 0 while the batch is free
    std::exception_ptr failure;  // after the rows, if reading failed there
  };

  void read_all() noexcept;

  pictures::PictureReader& picture_;
  ReadCancel* cancel_;
  std::size_t width_;
  std::uint32_t rows_per_batch_;
  std::vector<Batch> ring_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stopping_ = false;  // set under mutex_, also read between rows without it

  // The consumer's place: the batch it reads from and its next row there.
  std::size_t batch_ = 0;
  std::uint32_t row_ = 0;
  bool holding_ = false;  // batch_ has been handed over and not yet given back
  std::uint32_t delivered_ = 0;

  std::thread reader_;  // last: it starts once everything above is set
};

}  // namespace zorvek::cli
