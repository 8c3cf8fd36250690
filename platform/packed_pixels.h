// Pixels of 1, 2 or 4 bits packed into bytes, the leftmost pixel of a byte in its highest
// bits, as bitmaps and PNG rows keep them. 8 bits fit too: one pixel a byte.
#pragma once

#include <cstdint>

namespace platform {

// Pixel x of a row of pixels of `bits` bits (1, 2, 4 or 8).
inline uint8_t PackedPixel(const uint8_t* row, int64_t x, int bits) {
  const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
  return static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
}

// Sets pixel x of such a row to the low `bits` bits of value, leaving its neighbours alone.
inline void SetPackedPixel(uint8_t* row, int64_t x, int bits, uint32_t value) {
  const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
  const auto shift = static_cast<int>(8 - bits - bit % 8);
  const uint32_t mask = ((1u << bits) - 1) << shift;
  uint8_t& byte = row[bit / 8];
  byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

}  // namespace platform
