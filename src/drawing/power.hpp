// SPDX-License-Identifier: MIT
// A power function for the tone table whose result is the same on every
// build. A C library's pow need not round to the nearest double, and each
// misses it in cases of its own (glibc's, about once in a thousand); a
// last bit is now and then a level.
#pragma once

namespace zorvek::drawing {

// x to the power y, for x from 0 to 1 and y positive, by +, -, * and /
// alone, each rounded once to a double: the double nearest the true value,
// unless that value lies closer to a tie between two doubles than about
// 2^-95 of itself (of the tone table's values, for every gamma of two
// decimals before and with linear light, the closest lies 2^-74 away), or
// below 2^-1022, where it may be one subnormal step off (and is level 0
// whatever its last bit).
double power(double x, double y) noexcept;

}  // namespace zorvek::drawing
