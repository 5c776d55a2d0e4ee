// SPDX-License-Identifier: MIT
// e^(y ln x), both in a pair of doubles (about 106 bits), rounded to one
// double at the end. Correct rounding is what makes the result the same
// everywhere, and it needs the extra bits: ln x is multiplied by y, so an
// error in the last bit of a double would be an error in the last few bits
// of the result. The pairs' arithmetic is the classic error-free sums and
// products (Knuth's, Dekker's), which hold only when each operation rounds
// once to a double: float_rounding.hpp and -ffp-contract=off see to that,
// and no option that reorders arithmetic (-ffast-math) may build this file.
// Both ln and e^ step through a table of 64 to keep their series short,
// since a picture's table takes 256 powers of each control.
#include "drawing/power.hpp"

#include "drawing/float_rounding.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zorvek::drawing {

namespace {

// The value hi + lo, lo no more than half a unit in hi's last place.
struct Wide {
  double hi, lo;
};

// Exactly a + b, when |a| >= |b|.
constexpr Wide quick_sum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Exactly a + b.
constexpr Wide exact_sum(double a, double b) noexcept {
  const double s = a + b, v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// Exactly a x b: each split in halves of 26 bits, whose products are exact.
constexpr Wide exact_product(double a, double b) noexcept {
  const auto split = [](double v) {
    const double c = 134217729.0 * v, high = c - (c - v);  // 2^27 + 1
    return Wide{high, v - high};
  };
  const double p = a * b;
  const Wide x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

constexpr Wide wide(double v) noexcept { return {v, 0}; }

constexpr Wide operator+(Wide a, Wide b) noexcept {
  const Wide s = exact_sum(a.hi, b.hi), t = exact_sum(a.lo, b.lo);
  const Wide u = quick_sum(s.hi, s.lo + t.hi);
  return quick_sum(u.hi, u.lo + t.lo);
}

constexpr Wide operator-(Wide a, Wide b) noexcept { return a + Wide{-b.hi, -b.lo}; }

constexpr Wide operator*(Wide a, Wide b) noexcept {
  const Wide p = exact_product(a.hi, b.hi);
  return quick_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// Three quotients of doubles, each taking what the one before left.
constexpr Wide operator/(Wide a, Wide b) noexcept {
  const double q1 = a.hi / b.hi;
  const Wide r1 = a - b * wide(q1);
  const double q2 = r1.hi / b.hi;
  const Wide r2 = r1 - b * wide(q2);
  return wide(q1) + wide(q2) + wide(r2.hi / b.hi);
}

// 1 / n for the series below.
constexpr auto kReciprocals = [] {
  std::array<Wide, 72> r{};
  for (std::size_t n = 1; n < r.size(); ++n) r[n] = wide(1) / wide(static_cast<double>(n));
  return r;
}();

// ln 2 in two doubles; ln 2 / 64 (exactly that pair scaled); 64 / ln 2 in one.
constexpr Wide kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr Wide kLn2By64{kLn2.hi / 64, kLn2.lo / 64};
constexpr double k64ByLn2 = 0x1.71547652b82fep+6;

// ln(m / c) = 2 atanh(s) for s = (m - c) / (m + c): the series of atanh(s)
// / s in s^2, to s^(2 terms - 2) / (2 terms - 1).
constexpr Wide log_ratio(Wide s, std::size_t terms) noexcept {
  const Wide s2 = s * s;
  Wide series = wide(0);
  for (std::size_t n = terms; n-- > 0;) series = kReciprocals[2 * n + 1] + s2 * series;
  return wide(2) * s * series;
}

// e^r, the series to r^terms / terms!.
constexpr Wide exp_series(Wide r, std::size_t terms) noexcept {
  Wide series = wide(1);
  for (std::size_t i = terms; i >= 1; --i) series = wide(1) + r * series * kReciprocals[i];
  return series;
}

// The tables that the two reductions below step through, made by the
// compiler from the series, which it rounds operation by operation as the
// processor does: ln(1 + j / 64) for j from 0 to 64, each with
// s = j / (128 + j), at most 1/3 (s^2 at most 1/9: the terms left out, past
// s^70 / 71, are below 2^-114); 2^(j / 64) for j from 0 to 63, each
// e^(j ln 2 / 64), at most 0.69 (the terms left out, past r^30 / 30!,
// below 2^-112).
constexpr auto kLogSteps = [] {
  std::array<Wide, 65> table{};
  for (std::size_t j = 0; j < table.size(); ++j)
    table[j] = log_ratio(wide(static_cast<double>(j)) / wide(128.0 + static_cast<double>(j)), 36);
  return table;
}();
constexpr auto kTwoToSteps = [] {
  std::array<Wide, 64> table{};
  for (std::size_t j = 0; j < table.size(); ++j) table[j] = exp_series(wide(static_cast<double>(j)) * kLn2By64, 30);
  return table;
}();

// ln x, x positive: x = m 2^k, m from 1 to 2, c = 1 + j / 64 the step
// nearest m, ln m = ln c + ln(m / c). s = (m - c) / (m + c) is at most
// 1/256 in size, and the series in s^2 (at most 2^-16) leaves out terms,
// past s^14 / 15, below 2^-128.
Wide log_of(double x) noexcept {
  std::int64_t k = 0;
  if (std::bit_cast<std::uint64_t>(x) >> 52 == 0) {  // subnormal: scaled exactly
    x *= 0x1p54;
    k = -54;
  }
  const auto bits = std::bit_cast<std::uint64_t>(x);
  k += static_cast<std::int64_t>(bits >> 52) - 1023;
  const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL);
  const auto j = static_cast<std::size_t>((m - 1.0) * 64.0 + 0.5);
  const double c = 1.0 + static_cast<double>(j) / 64.0;
  // m - c is exact, m within half and twice c; m + c exact as a pair.
  const Wide s = wide(m - c) / exact_sum(m, c);
  return wide(static_cast<double>(k)) * kLn2 + kLogSteps[j] + log_ratio(s, 8);
}

// e^y, y at most 0: 2^n 2^(j / 64) e^r, 64 n + j the integer nearest
// 64 y / ln 2 and r = y - (64 n + j) ln 2 / 64, about ln 2 / 128 at most in
// size, whose series leaves out terms, past r^11 / 11!, below 2^-119 of
// its sum; the scaling by 2^n is exact where the result is a normal
// double.
double exp_of(Wide y) noexcept {
  if (y.hi < -746.0) return 0;  // below half the least double
  const double t = y.hi * k64ByLn2;
  const auto steps = static_cast<std::int64_t>(t < 0 ? t - 0.5 : t + 0.5);
  const std::int64_t j = steps & 63, n = (steps - j) / 64;
  const Wide r = y - wide(static_cast<double>(steps)) * kLn2By64;
  const double v = (kTwoToSteps[static_cast<std::size_t>(j)] * exp_series(r, 11)).hi;  // rounded once
  const auto two_to = [](std::int64_t e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); };
  if (n < -1022) return v * two_to(n + 1022) * two_to(-1022);  // subnormal: v rounded a second time
  return v * two_to(n);
}

}  // namespace

double power(double x, double y) noexcept {
  if (x <= 0) return 0;
  if (x == 1) return 1;
  return exp_of(wide(y) * log_of(x));
}

}  // namespace zorvek::drawing
