// The Paeth predictor of PNG's row filters, which the decoder undoes and the encoder applies.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace png {

// The neighbour nearest to left + above - upper-left; ties go to left, then above, then
// upper-left. Inline, since the filter loops call it for every byte.
inline uint8_t PaethNeighbour(uint8_t left, uint8_t above, uint8_t upper_left) {
  const int pa = std::abs(above - upper_left);
  const int pb = std::abs(left - upper_left);
  const int pc = std::abs(left + above - 2 * upper_left);
  if (pa <= pb && pa <= pc) return left;
  return pb <= pc ? above : upper_left;
}

}  // namespace png
