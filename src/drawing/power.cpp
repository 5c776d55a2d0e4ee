// SPDX-License-Identifier: MIT
// e^(y ln x), both in a pair of doubles (about 106 bits), rounded to one
// double at the end. Correct rounding is what makes the result the same
// everywhere, and it needs the extra bits: ln x is multiplied by y, so an
// error in the last bit of a double would be an error in the last few bits
// of the result. The pairs' arithmetic is the classic error-free sums and
// products (Knuth's, Dekker's), which hold only when each operation rounds
// once to a double: float_rounding.hpp and -ffp-contract=off see to that,
// and no option that reorders arithmetic (-ffast-math) may build this file.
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

// 1 / n for the series below, made by the compiler, which rounds each
// operation as the processor does.
constexpr auto kReciprocals = [] {
  std::array<Wide, 46> r{};
  for (int n = 1; n < static_cast<int>(r.size()); ++n) r[static_cast<std::size_t>(n)] = wide(1) / wide(n);
  return r;
}();

// ln 2 in two doubles, and 1 / ln 2 in one.
constexpr Wide kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;

// ln x, x positive: x = m 2^k with m within sqrt(1/2) to sqrt(2), and ln m
// = 2 atanh(s), s = (m - 1) / (m + 1), below 0.172 in size: the series of
// atanh(s) / s in s^2 (below 0.0295), whose terms past s^44 / 45 that it
// leaves out are below 2^-116 of its sum.
Wide log_of(double x) noexcept {
  std::int64_t k = 0;
  if (std::bit_cast<std::uint64_t>(x) >> 52 == 0) {  // subnormal: scaled exactly
    x *= 0x1p54;
    k = -54;
  }
  const auto bits = std::bit_cast<std::uint64_t>(x);
  k += static_cast<std::int64_t>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL);
  if (m > 0x1.6a09e667f3bcdp+0) {
    m *= 0.5;
    ++k;
  }
  // m - 1 is exact, m within half and twice 1.
  const Wide s = wide(m - 1.0) / exact_sum(m, 1.0);
  const Wide s2 = s * s;
  Wide series = wide(0);
  for (std::size_t n = 23; n-- > 0;) series = kReciprocals[2 * n + 1] + s2 * series;
  return wide(static_cast<double>(k)) * kLn2 + wide(2) * s * series;
}

// e^y, y at most 0: e^r 2^n, n the integer nearest y / ln 2 and r = y - n
// ln 2 (about ln 2 / 2 at most in size): its series, whose terms past
// r^24 / 24! that it leaves out are below 2^-120; the scaling by 2^n is
// exact where the result is a normal double.
double exp_of(Wide y) noexcept {
  if (y.hi < -746.0) return 0;  // below half the least double
  const double t = y.hi * kInverseLn2;
  const auto n = static_cast<std::int64_t>(t < 0 ? t - 0.5 : t + 0.5);
  const Wide r = y - wide(static_cast<double>(n)) * kLn2;
  Wide series = wide(1);
  for (std::size_t i = 24; i >= 1; --i) series = wide(1) + r * series * kReciprocals[i];
  const double v = series.hi;  // hi + lo rounded: what quick_sum left in hi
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
