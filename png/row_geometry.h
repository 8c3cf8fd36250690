// What a colour type and bit depth make of a pixel and of a scanline: the one home of these
// facts, shared by the decoder, the encoder and the image buffer's layout.
#pragma once

#include <cstdint>

namespace png {

// Samples in a pixel: grey (colour type 0) and palette index (3) 1, grey and alpha (4) 2,
// red, green and blue (2) 3, and alpha with them (6) 4; 0 for types PNG does not define.
constexpr int SamplesPerPixel(uint8_t colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    case 6:
      return 4;
    default:
      return 0;
  }
}

// Colour types 4 and 6 end every pixel in an alpha sample, which the image buffer keeps in a
// plane of its own.
constexpr bool HasAlphaSample(uint8_t colour_type) {
  return colour_type == 4 || colour_type == 6;
}

// A 2-bit grey sample s is entry kGrey2Scale * s of the 16-level grey ramp: entries 0, 5,
// 10 and 15 are the levels 0, 85, 170 and 255 that the four samples stand for.
inline constexpr int kGrey2Scale = 5;

// The forms of pixel that the decoder unpacks and the encoder packs, each with its routines:
// grey or palette index (colour types 0 and 3) at 1, 4 or 8 bits, packed as the buffer packs
// them; grey and palette index at 2 bits, read into 4-bit pixels (and written as 4-bit ones);
// grey at 16 bits, and a palette index at 16 bits, which PNG does not allow, alike; then red,
// green and blue (2), grey and alpha (4), and red, green, blue and alpha (6) at 8 and 16
// bits. Every other pair has none.
enum class PixelForm : uint8_t {
  kNone,
  kPacked,
  kGrey2,
  kIndexed2,
  kGrey16,
  kRgb8,
  kRgb16,
  kGreyAlpha8,
  kGreyAlpha16,
  kRgbAlpha8,
  kRgbAlpha16,
};
inline constexpr int kPixelFormCount = static_cast<int>(PixelForm::kRgbAlpha16) + 1;
PixelForm PixelFormOf(uint8_t colour_type, uint8_t bit_depth);

// The scanline bytes of n pixels, without the filter-type byte. Pixels of one sample may
// share bytes, so a partly filled last byte counts; the others come in whole bytes in valid
// files, and their bits are cut to whole bytes as they stand.
int32_t ScanlineSize(int32_t pixels, uint8_t colour_type, uint8_t bit_depth);

// Bytes per complete pixel as the row filters see it: a byte for pixels of one sample (two at
// 16 bits of grey; a palette index is always one), the pixel's bytes for the others; 0 for
// colour types PNG does not define.
uint32_t FilterStrideFor(uint8_t colour_type, uint8_t bit_depth);

}  // namespace png
