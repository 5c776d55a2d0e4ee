// SPDX-License-Identifier: MIT
// The order is the tool's since 1.0: scale and turn, the tone table (its
// threshold settled from the histogram first), then the method or the local
// threshold, then the packing.
#include "drawing/pipeline.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "drawing/dither.hpp"
#include "drawing/drawing_error.hpp"
#include "drawing/row_packer.hpp"
#include "drawing/threshold.hpp"
#include "drawing/tone.hpp"

namespace zorvek::drawing {

namespace {

Plan planned(RowSource& stored, const DrawingOptions& options) {
  Plan plan = plan_picture(stored.width(), stored.height(), stored.orientation(), options.size, options.background,
                           options.max_memory);
  stored.reduce_to(plan.stored_width(), plan.stored_height());
  return plan;
}

// The levels as the method's ink sees them (swapped by invert).
Histogram as_inked(const Histogram& histogram, bool invert) {
  if (!invert) return histogram;
  Histogram swapped{};
  for (unsigned v = 0; v < 256; ++v) swapped[255 - v] = histogram[v];
  return swapped;
}

// The tone table for the picture, and the threshold settled: Otsu's from
// the histogram the tone controls leave, and beside a method, the level
// the method centres on.
ToneTable settle_tone(const DrawingOptions& options, const Histogram& histogram, Ink& ink) {
  Tone tone = options.tone;
  if (options.threshold == ThresholdChoice::automatic)
    ink.threshold = otsu_threshold(as_inked(through(histogram, tone_table(tone, &histogram)), ink.invert));
  if (ink.dither != Dither::none &&
      (options.threshold == ThresholdChoice::automatic || options.threshold == ThresholdChoice::level)) {
    // The threshold is of the levels the ink sees; the table's, before invert.
    const unsigned level = std::clamp(ink.threshold, 1U, 254U);
    tone.centre = ink.invert ? 255 - level : level;
  }
  return tone_table(tone, &histogram);
}

}  // namespace

Pipeline::Pipeline(const DrawingOptions& options, OpenSource open, Counting counting)
    : options_(options), open_(std::move(open)) {
  if (counting == Counting::first) count();
  stored_ = open_(false);
  plan_ = planned(*stored_, options);
  // What the drawing holds beside a few rows, refused now, before a row
  // is drawn: the local threshold's window, and the turned picture, which
  // plan_picture checked alone and which count together.
  if (options.threshold == ThresholdChoice::local) {
    window_ = LocalThreshold::checked_window(options.window, plan_.width, plan_.height, options.max_memory);
    held_ += LocalThreshold::held_bytes(plan_.width, window_);
  }
  if (plan_.orientation != 1 && plan_.orientation != 2)
    held_ += std::uint64_t{plan_.picture_width} * plan_.picture_height;
  check_held(held_, options.max_memory, "the picture turned and the local threshold's window");
}

void Pipeline::count() {
  if (counted_ || !(options_.tone.normalize || options_.threshold == ThresholdChoice::automatic)) return;
  counted_ = true;
  auto first = open_(true);
  const Plan plan = planned(*first, options_);
  const auto rows = shape_picture(std::move(first), plan);
  std::vector<std::uint8_t> levels(plan.width);
  for (std::uint32_t y = 0; y < plan.height; ++y) {
    rows->read_row(levels.data());
    count_levels(levels.data(), plan.width, histogram_);
  }
}

Pipeline::~Pipeline() = default;

void Pipeline::run(const ImageSink& sink) {
  count();
  const std::uint32_t width = plan_.width, height = plan_.height;
  Ink ink = options_.ink;
  const ToneTable tone = settle_tone(options_, histogram_, ink);
  bool toned = !is_identity(tone);
  if (toned && ink.dither == Dither::none && options_.threshold != ThresholdChoice::local) {
    // The threshold alone: the table folds into it, and no pixel is looked up.
    if (const auto before = threshold_before(tone, ink.threshold, ink.invert)) {
      ink.threshold = *before;
      toned = false;
    }
  }

  RowPacker packer;
  const auto on_row = [&](const std::uint8_t* black) { packer.append(black, width, sink); };
  std::optional<Ditherer> ditherer;
  std::optional<LocalThreshold> local;
  if (options_.threshold == ThresholdChoice::local)
    local.emplace(width, window_, ink.invert, on_row);
  else
    ditherer.emplace(width, ink, on_row);
  std::vector<std::uint8_t> toned_levels(toned ? width : 0);
  const auto draw = [&](const std::uint8_t* levels) {
    if (toned) {
      apply_tone(tone, levels, toned_levels.data(), width);
      levels = toned_levels.data();
    }
    if (local)
      local->push(levels);
    else
      ditherer->push(levels);
  };
  std::vector<std::uint8_t> levels(width);
  if (stored_->width() == width && stored_->height() == height && plan_.orientation == 1) {
    // Nothing to shape: the rows go to the method where the source keeps them.
    for (std::uint32_t y = 0; y < height; ++y) draw(stored_->next_row(levels.data()));
  } else {
    // Kept until the pipeline ends: a client may still ask its source what it found.
    stored_ = shape_picture(std::move(stored_), plan_);
    for (std::uint32_t y = 0; y < height; ++y) {
      stored_->read_row(levels.data());
      draw(levels.data());
    }
  }
  if (local)
    local->finish();
  else
    ditherer->finish();
  if (packer.bits_used() > 0) {
    const std::uint8_t last = packer.partial_byte();
    sink(std::span<const std::uint8_t>(&last, 1));
    partial_black_ = static_cast<unsigned>(std::popcount(last));
  }
}

}  // namespace zorvek::drawing
