// Adam7, PNG's interlace method: seven passes over the image, numbered 0 to 6 in the
// standard's order, and what they make of the image data's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace png {

class TChunkIHDR;

// Starting row, starting column, row increment and column increment of a pass.
struct Adam7Pass {
  int32_t row;
  int32_t column;
  int32_t row_step;
  int32_t column_step;
};
inline constexpr std::array<Adam7Pass, 7> kAdam7Passes = {{{0, 0, 8, 8},
                                                           {0, 4, 8, 8},
                                                           {4, 0, 8, 4},
                                                           {0, 2, 4, 4},
                                                           {2, 0, 4, 2},
                                                           {0, 1, 2, 2},
                                                           {1, 0, 2, 1}}};

// Columns of a pass that lie inside an image of the width (0 when none does).
inline int32_t Adam7PassWidth(int pass, int32_t width) {
  const Adam7Pass& p = kAdam7Passes[static_cast<size_t>(pass)];
  return width > p.column ? (width - p.column + p.column_step - 1) / p.column_step : 0;
}

// Rows of a pass that lie inside an image of the height (0 when none does).
inline int64_t Adam7PassHeight(int pass, int64_t height) {
  const Adam7Pass& p = kAdam7Passes[static_cast<size_t>(pass)];
  return height > p.row ? (height - p.row + p.row_step - 1) / p.row_step : 0;
}

// The columns the pixels of a scanline land on: first, first + step, ... count of them.
struct Columns {
  int32_t first;
  int32_t step;
  int32_t count;
};
// Every column of a row of the image.
inline Columns RowColumns(int32_t width) {
  return {0, 1, width};
}
// The columns of a row of the pass.
inline Columns PassColumns(int pass, int32_t width) {
  const Adam7Pass& p = kAdam7Passes[static_cast<size_t>(pass)];
  return {p.column, p.column_step, Adam7PassWidth(pass, width)};
}

// The scanline bytes of a row of the pass, without the filter-type byte; 0 when the pass has
// no column in the image, and then it has no scanlines at all, not even filter-type bytes.
int32_t Adam7ScanlineSize(int pass, int32_t width, uint8_t colour_type, uint8_t bit_depth);

// The bytes of all the filtered scanlines of the header's image, each with its filter-type
// byte: every row (interlacing 0), or every row of every pass with pixels (1); 0 for any
// other interlacing.
int64_t FilteredImageSize(const TChunkIHDR& header, int interlacing);

}  // namespace png
