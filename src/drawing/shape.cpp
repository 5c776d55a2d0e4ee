// SPDX-License-Identifier: MIT
// Scaling in floating point: the weights of each output pixel add up to
// one, so a flat grey stays that grey, and a fine pattern averages to its
// mean tone before dithering.
#include "drawing/shape.hpp"

#include "drawing/drawing_error.hpp"
#include "drawing/float_rounding.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zorvek::drawing {

namespace {

std::uint32_t rounded_share(std::uint64_t side, std::uint64_t numerator, std::uint64_t denominator) {
  // side * numerator / denominator, to nearest, at least 1.
  const std::uint64_t v = (side * numerator * 2 + denominator) / (denominator * 2);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 1));
}

}  // namespace

unsigned turned_orientation(unsigned orientation, unsigned quarter_turns, Flip flip) noexcept {
  // Each orientation as a mirror (m) then k quarter turns clockwise, by
  // which composing is arithmetic: a turn adds to k, and a mirror after
  // the turns undoes their direction (H R = R^-1 H; the vertical flip is
  // the horizontal one turned half round).
  static constexpr unsigned kTurns[9] = {0, 0, 0, 2, 2, 3, 1, 1, 3};
  static constexpr unsigned kMirrored[9] = {0, 0, 1, 0, 1, 1, 0, 1, 0};
  static constexpr unsigned kCode[2][4] = {{1, 6, 3, 8}, {2, 7, 4, 5}};
  if (orientation < 1 || orientation > 8) orientation = 1;
  unsigned k = (kTurns[orientation] + quarter_turns) % 4, m = kMirrored[orientation];
  if (flip == Flip::horizontal) k = (4 - k) % 4, m ^= 1;
  if (flip == Flip::vertical) k = (6 - k) % 4, m ^= 1;
  return kCode[m][k];
}

Plan plan_picture(std::uint32_t width, std::uint32_t height, unsigned orientation, const SizeRequest& request,
                  Background background, std::uint64_t max_held_bytes) {
  orientation = turned_orientation(orientation, request.quarter_turns, request.flip);
  Plan plan;
  plan.orientation = orientation;
  plan.background = background;
  // The picture's proportions in dots: a side of N pixels spans N x the
  // other dimension's dot size.
  const std::uint64_t shown_w = std::uint64_t{orientation >= 5 ? height : width} * request.dot_height;
  const std::uint64_t shown_h = std::uint64_t{orientation >= 5 ? width : height} * request.dot_width;
  std::uint64_t w = rounded_share(orientation >= 5 ? height : width, request.dot_height, request.dot_width);
  std::uint64_t h = orientation >= 5 ? width : height;
  if (request.width && request.height) {
    // Fit inside: the side that limits is kept exactly.
    if (shown_w * *request.height <= shown_h * *request.width) {
      h = *request.height;
      w = rounded_share(shown_w, *request.height, shown_h);
    } else {
      w = *request.width;
      h = rounded_share(shown_h, *request.width, shown_w);
    }
  } else if (request.width) {
    w = *request.width;
    h = rounded_share(shown_h, *request.width, shown_w);
  } else if (request.height) {
    h = *request.height;
    w = rounded_share(shown_w, *request.height, shown_h);
  }
  const bool padded = request.pad && request.width && request.height;
  const std::uint64_t out_w = padded ? *request.width : w;
  const std::uint64_t out_h = padded ? *request.height : h;
  if (out_w > kMaxDimension || out_h > kMaxDimension) {
    const bool scaled = request.width || request.height;
    throw DrawingError(DrawingError::Kind::size,
                       std::string("the image ") + (scaled ? "scaled is " : "is ") + std::to_string(out_w) + " x " +
                           std::to_string(out_h) + " pixels; a bitmap holds at most 65535 in each dimension" +
                           (scaled ? "" : "; give {width} or {height} to scale it"));
  }
  plan.width = static_cast<std::uint32_t>(out_w);
  plan.height = static_cast<std::uint32_t>(out_h);
  plan.picture_width = static_cast<std::uint32_t>(std::min(w, out_w));
  plan.picture_height = static_cast<std::uint32_t>(std::min(h, out_h));
  // Any turn but a mirror needs rows that come later: the scaled picture is held.
  if (orientation != 1 && orientation != 2)
    check_held(std::uint64_t{plan.picture_width} * plan.picture_height, max_held_bytes,
               "the picture turned, a byte a pixel");
  return plan;
}

Taps scaling_taps(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  taps.first.resize(to);
  taps.count.resize(to);
  taps.offset.resize(to);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    taps.offset[i] = static_cast<std::uint32_t>(taps.weights.size());
    if (to <= from) {
      // Down: the source area [i * scale, (i + 1) * scale), each pixel by
      // the share of it that lies inside.
      const double lo = i * scale, hi = std::min<double>((i + 1) * scale, from);
      const auto first = static_cast<std::uint32_t>(lo);
      auto end = static_cast<std::uint32_t>(std::ceil(hi));
      end = std::clamp<std::uint32_t>(end, first + 1, from);
      taps.first[i] = first;
      for (std::uint32_t j = first; j < end; ++j)
        taps.weights.push_back(static_cast<float>((std::min<double>(hi, j + 1.0) - std::max<double>(lo, j)) / (hi - lo)));
      taps.count[i] = end - first;
    } else {
      // Up: between the two nearest pixel centres.
      const double centre = (i + 0.5) * scale - 0.5;
      const double clamped = std::clamp(centre, 0.0, static_cast<double>(from - 1));
      const auto first = std::min(static_cast<std::uint32_t>(clamped), from - 1);
      const double f = clamped - first;
      taps.first[i] = first;
      if (first + 1 < from && f > 0) {
        taps.weights.push_back(static_cast<float>(1 - f));
        taps.weights.push_back(static_cast<float>(f));
        taps.count[i] = 2;
      } else {
        taps.weights.push_back(1.0F);
        taps.count[i] = 1;
      }
    }
    taps.widest = std::max(taps.widest, taps.count[i]);
  }
  return taps;
}

namespace {

std::uint8_t to_level(float v) noexcept {
  return static_cast<std::uint8_t>(std::clamp(v + 0.5F, 0.0F, 255.0F));
}

// Scaled rows: each source row is scaled across as it arrives and kept in
// a ring as tall as the widest vertical tap; each output row is its taps'
// weighted sum of those.
class ScaledReader : public RowSource {
 public:
  ScaledReader(std::unique_ptr<RowSource> source, std::uint32_t width, std::uint32_t height)
      : source_(std::move(source)),
        across_(scaling_taps(source_->width(), width)),
        down_(scaling_taps(source_->height(), height)),
        row_(source_->width()),
        ring_(std::size_t{down_.widest} * width),
        sum_(width) {
    width_ = width;
    height_ = height;
    orientation_ = source_->orientation();
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t first = down_.first[y_], count = down_.count[y_];
    while (read_ < first + count) take_row();
    std::fill(sum_.begin(), sum_.end(), 0.0F);
    const float* weights = down_.weights.data() + down_.offset[y_];
    for (std::uint32_t k = 0; k < count; ++k) {
      const float w = weights[k];
      const float* row = ring_.data() + std::size_t{(first + k) % down_.widest} * width_;
      for (std::uint32_t x = 0; x < width_; ++x) sum_[x] += w * row[x];
    }
    for (std::uint32_t x = 0; x < width_; ++x) levels[x] = to_level(sum_[x]);
    ++y_;
  }

 private:
  void take_row() {
    source_->read_row(row_.data());
    float* out = ring_.data() + std::size_t{read_ % down_.widest} * width_;
    const std::uint8_t* in = row_.data();
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::uint8_t* p = in + across_.first[x];
      const float* w = across_.weights.data() + across_.offset[x];
      float v = 0;
      for (std::uint32_t k = 0; k < across_.count[x]; ++k) v += w[k] * p[k];
      out[x] = v;
    }
    ++read_;
  }

  std::unique_ptr<RowSource> source_;
  Taps across_, down_;
  std::vector<std::uint8_t> row_;
  std::vector<float> ring_;
  std::vector<float> sum_;
  std::uint32_t read_ = 0, y_ = 0;
};

// Turned as EXIF numbers it. A mirror turns each row on its own; anything
// else needs rows that come later, so the picture is held.
class TurnedReader : public RowSource {
 public:
  TurnedReader(std::unique_ptr<RowSource> source, unsigned orientation)
      : source_(std::move(source)), turn_(orientation) {
    const bool swapped = orientation >= 5;
    width_ = swapped ? source_->height() : source_->width();
    height_ = swapped ? source_->width() : source_->height();
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t sw = source_->width(), sh = source_->height();
    if (turn_ == 2) {
      source_->read_row(levels);
      std::reverse(levels, levels + width_);
      return;
    }
    if (held_.empty()) {
      held_.resize(std::size_t{sw} * sh);
      for (std::uint32_t y = 0; y < sh; ++y) source_->read_row(held_.data() + std::size_t{y} * sw);
    }
    const std::uint32_t y = y_++;
    const auto at = [&](std::uint32_t sx, std::uint32_t sy) { return held_[std::size_t{sy} * sw + sx]; };
    for (std::uint32_t x = 0; x < width_; ++x) {
      switch (turn_) {
        case 3: levels[x] = at(sw - 1 - x, sh - 1 - y); break;
        case 4: levels[x] = at(x, sh - 1 - y); break;
        case 5: levels[x] = at(y, x); break;
        case 6: levels[x] = at(y, sh - 1 - x); break;
        case 7: levels[x] = at(sw - 1 - y, sh - 1 - x); break;
        default: levels[x] = at(sw - 1 - y, x); break;  // 8
      }
    }
  }

 private:
  std::unique_ptr<RowSource> source_;
  unsigned turn_;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> held_;
};

// The picture centred on a ground.
class PaddedReader : public RowSource {
 public:
  PaddedReader(std::unique_ptr<RowSource> source, std::uint32_t width, std::uint32_t height, std::uint8_t ground)
      : source_(std::move(source)), ground_(ground) {
    width_ = width;
    height_ = height;
    left_ = (width - source_->width()) / 2;
    top_ = (height - source_->height()) / 2;
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t y = y_++;
    std::fill(levels, levels + width_, ground_);
    if (y >= top_ && y - top_ < source_->height()) source_->read_row(levels + left_);
  }

 private:
  std::unique_ptr<RowSource> source_;
  std::uint8_t ground_;
  std::uint32_t left_ = 0, top_ = 0, y_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> shape_picture(std::unique_ptr<RowSource> stored, const Plan& plan) {
  std::unique_ptr<RowSource> rows = std::move(stored);
  if (rows->width() != plan.stored_width() || rows->height() != plan.stored_height())
    rows = std::make_unique<ScaledReader>(std::move(rows), plan.stored_width(), plan.stored_height());
  if (plan.orientation != 1) rows = std::make_unique<TurnedReader>(std::move(rows), plan.orientation);
  if (rows->width() != plan.width || rows->height() != plan.height)
    rows = std::make_unique<PaddedReader>(std::move(rows), plan.width, plan.height, ground_level(plan.background));
  return rows;
}

}  // namespace zorvek::drawing
