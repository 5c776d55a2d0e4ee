// SPDX-License-Identifier: MIT
// Void and cluster: a pattern of points pushed apart by the energy of a
// Gaussian around each, on a torus, so that the mask tiles without seams.
// All in integers, the ties settled by the lowest index, so that the mask
// is the same on every platform and compiler; the tool reads the table this
// made (blue_noise_64.inc), and a test makes it again and compares.
#include <cstdint>
#include <vector>

#include "drawing/dither.hpp"

namespace zorvek::drawing {

namespace {

// The Gaussian of sigma 1.5 (Ulichney's), exp(-d^2 / 4.5), in 2^30ths: a
// power of one constant, rounded at each step.
constexpr std::uint64_t kOneEnergy = std::uint64_t{1} << 30;
constexpr std::uint64_t kStep = 859785240;  // exp(-1 / 4.5), in 2^30ths

class Field {
 public:
  explicit Field(unsigned side) : side_(side), weight_(std::size_t{side} * side), energy_(weight_.size()), on_(weight_.size()) {
    std::vector<std::uint64_t> by_square(2 * (side / 2) * (side / 2) + 1);
    by_square[0] = kOneEnergy;
    for (std::size_t d = 1; d < by_square.size(); ++d) by_square[d] = (by_square[d - 1] * kStep + kOneEnergy / 2) >> 30;
    for (unsigned dy = 0; dy < side; ++dy)
      for (unsigned dx = 0; dx < side; ++dx) {
        const unsigned ty = std::min(dy, side - dy), tx = std::min(dx, side - dx);
        weight_[dy * side + dx] = by_square[tx * tx + ty * ty];
      }
  }

  bool on(std::size_t i) const { return on_[i] != 0; }
  void set(std::size_t i, bool value) {
    on_[i] = value ? 1 : 0;
    const unsigned y0 = static_cast<unsigned>(i / side_), x0 = static_cast<unsigned>(i % side_);
    for (unsigned y = 0; y < side_; ++y) {
      const std::uint64_t* w = weight_.data() + std::size_t{(y + side_ - y0) % side_} * side_;
      std::uint64_t* e = energy_.data() + std::size_t{y} * side_;
      for (unsigned x = 0; x < side_; ++x) {
        const std::uint64_t share = w[(x + side_ - x0) % side_];
        e[x] = value ? e[x] + share : e[x] - share;
      }
    }
  }
  // The tightest cluster: the point with the most energy.
  std::size_t tightest() const {
    std::size_t best = energy_.size();
    for (std::size_t i = 0; i < energy_.size(); ++i)
      if (on(i) && (best == energy_.size() || energy_[i] > energy_[best])) best = i;
    return best;
  }
  // The largest void: the empty cell with the least.
  std::size_t largest_void() const {
    std::size_t best = energy_.size();
    for (std::size_t i = 0; i < energy_.size(); ++i)
      if (!on(i) && (best == energy_.size() || energy_[i] < energy_[best])) best = i;
    return best;
  }

 private:
  unsigned side_;
  std::vector<std::uint64_t> weight_;  // by offset on the torus
  std::vector<std::uint64_t> energy_;
  std::vector<std::uint8_t> on_;
};

}  // namespace

std::vector<std::uint16_t> make_blue_noise(unsigned side) {
  const std::size_t cells = std::size_t{side} * side;
  Field field(side);
  // A tenth of the cells, at places from a fixed linear congruential
  // sequence; then the tightest cluster moves to the largest void until the
  // two are the same cell.
  std::uint32_t state = 20261218;
  const std::size_t first = cells / 10;
  for (std::size_t placed = 0; placed < first;) {
    state = state * 1664525U + 1013904223U;
    const std::size_t i = (state >> 8) % cells;
    if (field.on(i)) continue;
    field.set(i, true);
    ++placed;
  }
  for (;;) {
    const std::size_t cluster = field.tightest();
    field.set(cluster, false);
    const std::size_t gap = field.largest_void();
    field.set(gap, true);
    if (gap == cluster) break;
  }
  std::vector<std::uint16_t> rank(cells);
  // The points of that pattern ranked from the last: the tightest cluster
  // taken away each time.
  Field fewer = field;
  for (std::size_t r = first; r-- > 0;) {
    const std::size_t i = fewer.tightest();
    fewer.set(i, false);
    rank[i] = static_cast<std::uint16_t>(r);
  }
  // The rest in order, each filling the largest void. Past half, this is
  // also the tightest cluster of the empty cells, as the energy is linear.
  for (std::size_t r = first; r < cells; ++r) {
    const std::size_t i = field.largest_void();
    field.set(i, true);
    rank[i] = static_cast<std::uint16_t>(r);
  }
  return rank;
}

const std::uint16_t kBlueNoise64[64 * 64] = {
#include "drawing/blue_noise_64.inc"
};

}  // namespace zorvek::drawing
