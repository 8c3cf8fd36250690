// Scanline unpacking: PNG sample layout in, device-independent-bitmap layout out. Samples of
// 1, 4 and 8 bits stay packed, 2-bit samples widen to 4-bit pixels, 16-bit samples keep their
// high-order byte, red, green and blue pass through the decode gamma table and are stored
// blue first, and alpha goes unchanged to the alpha plane.
#include "png/unpack.h"

#include <array>
#include <cstring>

#include "png/adam7.h"
#include "png/chunk_idat.h"
#include "png/chunk_ihdr.h"
#include "png/png_object.h"
#include "png/row_geometry.h"
#include "png/swizzle.h"

namespace png {

namespace {

const uint8_t* Gamma(const TChunkIDAT& chunk) {
  return chunk.OwnerImage->DecodeGammaTable.data();
}

// A colour sample through the decode gamma table, or as it is when the table is the
// identity (no gamma chunk, or a gamma of 1), which lets the copy loops vectorise.
template <bool kGamma>
inline uint8_t Sample(const uint8_t* g, uint8_t value) {
  if constexpr (kGamma) return g[value];
  return value;
}

// One loop per pixel family, over the bytes per sample (1, or 2 of which the first, the
// high-order byte, is kept), storing the pixels at the columns of a plain row or of a pass
// row. They are inlined into the routines below, where a plain row's step of 1 is a constant.

template <int kBytes>
inline void StoreGrey(const uint8_t* s, uint8_t* d, Columns columns) {
  d += columns.first;
  for (int32_t k = 0; k < columns.count; ++k, s += kBytes, d += columns.step)
    *d = s[0];
}

template <int kBytes, bool kGamma>
inline void StoreRgb(const uint8_t* s, uint8_t* d, Columns columns, const uint8_t* g) {
  d += 3 * columns.first;
  const int32_t step = 3 * columns.step;
  for (int32_t k = 0; k < columns.count; ++k, s += 3 * kBytes, d += step) {
    d[0] = Sample<kGamma>(g, s[2 * kBytes]);
    d[1] = Sample<kGamma>(g, s[kBytes]);
    d[2] = Sample<kGamma>(g, s[0]);
  }
}

template <int kBytes>
inline void StoreGreyAlpha(const uint8_t* s, uint8_t* d, uint8_t* a, Columns columns) {
  d += columns.first;
  a += columns.first;
  for (int32_t k = 0; k < columns.count;
       ++k, s += 2 * kBytes, d += columns.step, a += columns.step) {
    *d = s[0];
    *a = s[kBytes];
  }
}

template <int kBytes, bool kGamma>
inline void StoreRgbAlpha(const uint8_t* s, uint8_t* d, uint8_t* a, Columns columns,
                          const uint8_t* g) {
  d += 3 * columns.first;
  a += columns.first;
  const int32_t step = 3 * columns.step;
  for (int32_t k = 0; k < columns.count; ++k, s += 4 * kBytes, d += step, a += columns.step) {
    *a = s[3 * kBytes];
    d[0] = Sample<kGamma>(g, s[2 * kBytes]);
    d[1] = Sample<kGamma>(g, s[kBytes]);
    d[2] = Sample<kGamma>(g, s[0]);
  }
}

// Adam7 rows of 1, 4 or 8 bits: each pixel is ORed into the zeroed image row.
template <int kBits>
inline void StorePacked(const uint8_t* s, uint8_t* d, Columns columns) {
  if constexpr (kBits == 8) {
    StoreGrey<1>(s, d, columns);
  } else {
    constexpr int kMask = (1 << kBits) - 1;
    for (int32_t k = 0, c = columns.first; k < columns.count; ++k, c += columns.step) {
      const int32_t from = k * kBits;
      const int32_t to = c * kBits;
      const int sample = (s[from >> 3] >> (8 - kBits - (from & 7))) & kMask;
      d[to >> 3] = static_cast<uint8_t>(d[to >> 3] | (sample << (8 - kBits - (to & 7))));
    }
  }
}

// Adam7 rows of 2-bit samples into 4-bit pixels, each sample times kScale.
template <int kScale>
inline void StoreTwoBit(const uint8_t* s, uint8_t* d, Columns columns) {
  for (int32_t k = 0, c = columns.first; k < columns.count; ++k, c += columns.step) {
    const int sample = ((s[k >> 2] >> (6 - 2 * (k & 3))) & 3) * kScale;
    d[c >> 1] = static_cast<uint8_t>(d[c >> 1] | (sample << ((~c & 1) << 2)));
  }
}

// Plain rows of 2-bit samples into 4-bit pixels, each sample times kScale, a source byte at
// a time; the spare samples of the last byte land in the row's fill bytes. A byte of two
// nibbles of at most 3 times 5 stays two nibbles, so it is multiplied at once.
template <int kScale>
inline void WidenTwoBit(const uint8_t* s, uint8_t* d, int32_t size) {
  for (int32_t j = 0; j < size; ++j) {
    const int b = s[j];
    d[2 * j] = static_cast<uint8_t>(kScale * (((b & 0xC0) >> 2) | ((b & 0x30) >> 4)));
    d[2 * j + 1] = static_cast<uint8_t>(kScale * (((b & 0x0C) << 2) | (b & 0x03)));
  }
}

// The families whose pixels are whole bytes, with the gamma choice made once for the image.
// Where the columns run one after the other and the table is the identity, red and blue are
// swapped many pixels at a step.

template <int kBytes>
void UnpackGrey(const TChunkIDAT&, const uint8_t* s, uint8_t* d, uint8_t*, Columns columns) {
  StoreGrey<kBytes>(s, d, columns);
}

template <int kBytes>
void UnpackRgb(const TChunkIDAT& chunk, const uint8_t* s, uint8_t* d, uint8_t*, Columns columns) {
  if (!chunk.GammaIsIdentity) return StoreRgb<kBytes, true>(s, d, columns, Gamma(chunk));
  if (kBytes == 1 && columns.step == 1) {
    const int32_t done = SwapRedBlue24(s, d + 3 * columns.first, columns.count);
    s += 3 * done;
    columns.first += done;
    columns.count -= done;
  }
  StoreRgb<kBytes, false>(s, d, columns, nullptr);
}

template <int kBytes>
void UnpackGreyAlpha(const TChunkIDAT&, const uint8_t* s, uint8_t* d, uint8_t* a, Columns columns) {
  StoreGreyAlpha<kBytes>(s, d, a, columns);
}

template <int kBytes>
void UnpackRgbAlpha(const TChunkIDAT& chunk, const uint8_t* s, uint8_t* d, uint8_t* a,
                    Columns columns) {
  if (!chunk.GammaIsIdentity) return StoreRgbAlpha<kBytes, true>(s, d, a, columns, Gamma(chunk));
  if (kBytes == 1 && columns.step == 1) {
    const int32_t done =
        SplitRgbAlpha32(s, d + 3 * columns.first, a + columns.first, columns.count);
    s += 4 * done;
    columns.first += done;
    columns.count -= done;
  }
  StoreRgbAlpha<kBytes, false>(s, d, a, columns, nullptr);
}

using Family = void (*)(const TChunkIDAT& chunk, const uint8_t* source, uint8_t* image_row,
                        uint8_t* alpha_row, Columns columns);

// A family's routine for the rows of a plain image, and for the rows of an Adam7 pass.
template <Family kFamily>
void Row(const TChunkIDAT& chunk, const uint8_t* source, uint8_t* image_row, uint8_t* alpha_row) {
  kFamily(chunk, source, image_row, alpha_row, RowColumns(chunk.PixelWidth));
}

template <Family kFamily>
void Pass(const TChunkIDAT& chunk, int pass, const uint8_t* source, uint8_t* image_row,
          uint8_t* alpha_row) {
  kFamily(chunk, source, image_row, alpha_row, PassColumns(pass, chunk.PixelWidth));
}

// Packed pixels of 1, 4 and 8 bits: both layouts pack them most significant bits first, so a
// plain row is copied as it is, the spare bits of its last byte into the row's fill bytes.
void UnpackRowIndexed(const TChunkIDAT& chunk, const uint8_t* source, uint8_t* image_row,
                      uint8_t*) {
  std::memcpy(image_row, source, static_cast<size_t>(chunk.RowSize));
}

void UnpackPassIndexed(const TChunkIDAT& chunk, int pass, const uint8_t* source, uint8_t* image_row,
                       uint8_t*) {
  const Columns columns = PassColumns(pass, chunk.PixelWidth);
  switch (chunk.HeaderChunk->BitDepth) {
    case 1:
      return StorePacked<1>(source, image_row, columns);
    case 4:
      return StorePacked<4>(source, image_row, columns);
    default:
      return StorePacked<8>(source, image_row, columns);
  }
}

// 2-bit samples: palette indices as they are; grey samples five times over, so that entries
// 0, 5, 10 and 15 of the 16-level ramp show the 2-bit levels 0, 85, 170 and 255.
template <int kScale>
void RowTwoBit(const TChunkIDAT& chunk, const uint8_t* source, uint8_t* image_row, uint8_t*) {
  WidenTwoBit<kScale>(source, image_row, chunk.RowSize);
}

template <int kScale>
void PassTwoBit(const TChunkIDAT& chunk, int pass, const uint8_t* source, uint8_t* image_row,
                uint8_t*) {
  StoreTwoBit<kScale>(source, image_row, PassColumns(pass, chunk.PixelWidth));
}

// The routine of each colour type and depth, plain and Adam7.
constexpr UnpackRowRoutine UnpackRowIndexed2 = RowTwoBit<1>;
constexpr UnpackPassRoutine UnpackPassIndexed2 = PassTwoBit<1>;
constexpr UnpackRowRoutine UnpackRowGrey2 = RowTwoBit<kGrey2Scale>;
constexpr UnpackPassRoutine UnpackPassGrey2 = PassTwoBit<kGrey2Scale>;
constexpr UnpackRowRoutine UnpackRowGrey16 = Row<UnpackGrey<2>>;
constexpr UnpackPassRoutine UnpackPassGrey16 = Pass<UnpackGrey<2>>;
constexpr UnpackRowRoutine UnpackRowRgb8 = Row<UnpackRgb<1>>;
constexpr UnpackPassRoutine UnpackPassRgb8 = Pass<UnpackRgb<1>>;
constexpr UnpackRowRoutine UnpackRowRgb16 = Row<UnpackRgb<2>>;
constexpr UnpackPassRoutine UnpackPassRgb16 = Pass<UnpackRgb<2>>;
constexpr UnpackRowRoutine UnpackRowGreyAlpha8 = Row<UnpackGreyAlpha<1>>;
constexpr UnpackPassRoutine UnpackPassGreyAlpha8 = Pass<UnpackGreyAlpha<1>>;
constexpr UnpackRowRoutine UnpackRowGreyAlpha16 = Row<UnpackGreyAlpha<2>>;
constexpr UnpackPassRoutine UnpackPassGreyAlpha16 = Pass<UnpackGreyAlpha<2>>;
constexpr UnpackRowRoutine UnpackRowRgbAlpha8 = Row<UnpackRgbAlpha<1>>;
constexpr UnpackPassRoutine UnpackPassRgbAlpha8 = Pass<UnpackRgbAlpha<1>>;
constexpr UnpackRowRoutine UnpackRowRgbAlpha16 = Row<UnpackRgbAlpha<2>>;
constexpr UnpackPassRoutine UnpackPassRgbAlpha16 = Pass<UnpackRgbAlpha<2>>;

}  // namespace

UnpackRoutines UnpackRoutinesFor(uint8_t colour_type, uint8_t bit_depth) {
  // In the order of PixelForm.
  static constexpr std::array<UnpackRoutines, kPixelFormCount> kRoutines = {{
      {},
      {UnpackRowIndexed, UnpackPassIndexed},
      {UnpackRowGrey2, UnpackPassGrey2},
      {UnpackRowIndexed2, UnpackPassIndexed2},
      {UnpackRowGrey16, UnpackPassGrey16},
      {UnpackRowRgb8, UnpackPassRgb8},
      {UnpackRowRgb16, UnpackPassRgb16},
      {UnpackRowGreyAlpha8, UnpackPassGreyAlpha8},
      {UnpackRowGreyAlpha16, UnpackPassGreyAlpha16},
      {UnpackRowRgbAlpha8, UnpackPassRgbAlpha8},
      {UnpackRowRgbAlpha16, UnpackPassRgbAlpha16},
  }};
  return kRoutines[static_cast<size_t>(PixelFormOf(colour_type, bit_depth))];
}

}  // namespace png
