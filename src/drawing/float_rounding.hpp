// SPDX-License-Identifier: MIT
// Included by each of the engine's files that computes in floating point,
// whose bytes must be the same from every build: a float or double
// operation must round once, to its own type. Where a compiler evaluates in
// a wider type (the x87 unit, 32-bit x86's default), results differ in the
// last bit now and then, and so, now and then, do levels and pixels; this
// stops such a build, which CMakeLists.txt avoids by SSE2's arithmetic.
// Fused multiply-adds round too few times as well, but no macro tells of
// them: CMakeLists.txt turns them off (-ffp-contract=off).
#pragma once

#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "the drawing engine must round each float and double operation to its own type: "
              "on 32-bit x86 build it with -msse2 -mfpmath=sse, as CMakeLists.txt does");
