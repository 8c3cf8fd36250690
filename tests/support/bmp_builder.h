// Hand-made BMP files for the tests, composed field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdi_types.h"

namespace tests {

struct BmpFixture {
  // 12 is a core header, 40/52/56/108/124 the Windows ones, other sizes from 16 to 64 OS/2 2.x.
  uint32_t header_size = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bits = 24;
  uint32_t compression = platform::BI_RGB;
  int32_t x_pels_per_metre = 0;
  int32_t y_pels_per_metre = 0;
  uint32_t colours_used = 0;
  // Bit-field masks: those a V2 or later header has room for go inside it, the rest follow it.
  std::vector<uint32_t> masks;
  // Written after the header and masks; 3-byte entries after a core header.
  std::vector<platform::RGBQUAD> colours;
  // Bytes left between the colour table and the pixel data.
  uint32_t gap = 0;
  // The pixel-data offset when it should not point just past the gap.
  std::optional<uint32_t> offset;
  // The pixel data as the file stores it.
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> BuildBmp(const BmpFixture& fixture);

// Packs rows of pixel values, in file order, into rows padded to 4 bytes.
std::vector<uint8_t> PackRows(int bits, const std::vector<std::vector<uint32_t>>& rows);

// Pixel data past this size is mapped from the file rather than read.
constexpr int64_t kMappedBytes = int64_t{1} << 20;

// A fixture `width` pixels wide with extra_rows more rows than kMappedBytes of pixel data
// fill, bottom-up or top-down, its pixel bytes, row padding included, all noise, as some
// writers leave them. Masks, when given, make it a bit-field file; colours are the caller's.
BmpFixture NoisyBmp(int width, int bits, const std::vector<uint32_t>& masks, int extra_rows,
                    bool top_down);

// A 24-bit BMP, width x height, with a one-pixel white frame around a colour pattern.
std::vector<uint8_t> FramedBmp(int width, int height);

// A colour table of count distinct entries.
std::vector<platform::RGBQUAD> TestColours(int count);

// Names parameterised tests over (case, top_down) pairs "<case name>TopDown" or
// "<case name>BottomUp".
struct OrientedCaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) ? "TopDown" : "BottomUp");
  }
};

}  // namespace tests
