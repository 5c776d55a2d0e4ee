// SPDX-License-Identifier: MIT
// Prints the blue-noise mask as the table blue_noise_64.inc holds it:
//   blue_noise_table > src/drawing/blue_noise_64.inc
#include <cstdio>

#include "drawing/dither.hpp"

int main() {
  const auto mask = zorvek::drawing::make_blue_noise(64);
  std::printf("// SPDX-License-Identifier: MIT\n// Made by blue_noise_table (make_blue_noise(64)): each cell's rank, row by row.\n");
  for (std::size_t i = 0; i < mask.size(); ++i) std::printf("%u,%s", mask[i], i % 16 == 15 ? "\n" : " ");
  return 0;
}
