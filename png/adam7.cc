/*
 * Computes how many bytes of filtered scanlines a PNG image holds, with or without Adam7
 * interlacing, from the header's width, height, colour type and bit depth.
 */
#include "png/adam7.h"

#include "png/chunk_ihdr.h"
#include "png/row_geometry.h"

namespace png {

int32_t Adam7ScanlineSize(int pass, int32_t width, uint8_t colour_type, uint8_t bit_depth) {
  return ScanlineSize(Adam7PassWidth(pass, width), colour_type, bit_depth);
}

int64_t FilteredImageSize(const TChunkIHDR& header, int interlacing) {
  const auto width = static_cast<int32_t>(header.Width);
  const int64_t height = header.Height;
  if (interlacing == 0) {
    // Each row adds one filter-type byte to its scanline.
    return height * (int64_t{ScanlineSize(width, header.ColourType, header.BitDepth)} + 1);
  }
  if (interlacing != 1) return 0;
  int64_t total = 0;
  for (int pass = 0; pass < static_cast<int>(kAdam7Passes.size()); ++pass) {
    const int64_t size = Adam7ScanlineSize(pass, width, header.ColourType, header.BitDepth);
    // A pass with no columns adds nothing. For example, a 1-pixel-wide image has pixels only in
    // passes 0, 2, 4 and 6.
    if (size > 0) total += Adam7PassHeight(pass, height) * (size + 1);
  }
  return total;
}

}  // namespace png
