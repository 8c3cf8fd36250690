// The routines that store one unfiltered scanline in the image buffer: for each form of pixel,
// one for the rows of a plain image and one for the rows of an Adam7 pass. Each reads the
// chunk's PixelWidth, RowSize and the owner's DecodeGammaTable; the alpha row is used only by
// the colour types with alpha.
#pragma once

#include <cstdint>

namespace png {

class TChunkIDAT;

using UnpackRowRoutine = void (*)(const TChunkIDAT& chunk, const uint8_t* source,
                                  uint8_t* image_row, uint8_t* alpha_row);
using UnpackPassRoutine = void (*)(const TChunkIDAT& chunk, int pass, const uint8_t* source,
                                   uint8_t* image_row, uint8_t* alpha_row);

struct UnpackRoutines {
  UnpackRowRoutine row = nullptr;
  UnpackPassRoutine pass = nullptr;
};

// The pair for a colour type and bit depth; both none for pairs that cannot be decoded.
UnpackRoutines UnpackRoutinesFor(uint8_t colour_type, uint8_t bit_depth);

}  // namespace png
