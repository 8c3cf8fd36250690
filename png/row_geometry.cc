/*
 * Derives a scanline's byte count, the row filters' byte stride and the pixel form from a colour
 * type and bit depth, each built on SamplesPerPixel. GetRowGeometry reads them from the image
 * header, or leaves both at zero when there is none.
 */
#include "png/row_geometry.h"

#include "png/chunk_ihdr.h"
#include "png/png_object.h"

namespace png {

int32_t ScanlineSize(int32_t pixels, uint8_t colour_type, uint8_t bit_depth) {
  // In 64 bits: 65535 pixels of 64 bits overflow nothing, but odd depths might.
  const int samples = SamplesPerPixel(colour_type);
  const int64_t bits = int64_t{pixels} * bit_depth * samples;
  // One-sample pixels round up to share bytes: 3 pixels of 2 bits are 6 bits, (6+7)/8 = 1 byte.
  // Others truncate: 5 RGB pixels at 8 bits are 120 bits, 15 bytes.
  return static_cast<int32_t>(samples == 1 ? (bits + 7) / 8 : bits / 8);
}

uint32_t FilterStrideFor(uint8_t colour_type, uint8_t bit_depth) {
  const int samples = SamplesPerPixel(colour_type);
  // A palette index (type 3) at 16 bits still gives 1.
  if (samples == 1) return colour_type == 0 && bit_depth == 16 ? 2 : 1;
  // Type 6 at 16 bits gives 4*16/8 = 8; undefined types give 0 samples, so 0.
  return static_cast<uint32_t>(samples) * bit_depth / 8;
}

PixelForm PixelFormOf(uint8_t colour_type, uint8_t bit_depth) {
  const bool eight = bit_depth == 8;
  const bool sixteen = bit_depth == 16;
  switch (colour_type) {
    case 0:
    case 3:
      if (bit_depth == 1 || bit_depth == 4 || eight) return PixelForm::kPacked;
      if (bit_depth == 2) return colour_type == 0 ? PixelForm::kGrey2 : PixelForm::kIndexed2;
      // Types 0 and 3 both map 16 bits to kGrey16.
      return sixteen ? PixelForm::kGrey16 : PixelForm::kNone;
    case 2:
      return eight ? PixelForm::kRgb8 : sixteen ? PixelForm::kRgb16 : PixelForm::kNone;
    case 4:
      return eight ? PixelForm::kGreyAlpha8 : sixteen ? PixelForm::kGreyAlpha16 : PixelForm::kNone;
    case 6:
      return eight ? PixelForm::kRgbAlpha8 : sixteen ? PixelForm::kRgbAlpha16 : PixelForm::kNone;
    default:
      return PixelForm::kNone;
  }
}

void TPNGObject::GetRowGeometry(int32_t& row_size, uint32_t& filter_stride) const {
  row_size = 0;
  filter_stride = 0;
  if (!HasImageHeader()) return;
  const TChunkIHDR& header = ImageHeader();
  row_size = ScanlineSize(static_cast<int32_t>(header.Width), header.ColourType, header.BitDepth);
  filter_stride = FilterStrideFor(header.ColourType, header.BitDepth);
}

}  // namespace png
