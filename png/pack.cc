// Each pixel family has one column loop over the bytes per sample, written once for the
// columns of a row: the plain routine walks every column, the Adam7 twin the columns of its
// pass.
#include "png/pack.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "png/adam7.h"
#include "png/chunk_idat.h"
#include "png/chunk_ihdr.h"
#include "png/png_object.h"
#include "png/row_geometry.h"
#include "png/swizzle.h"

namespace png {

namespace {

const uint8_t* EncodeGamma(const TChunkIDAT& chunk) {
  return chunk.OwnerImage->EncodeGammaTable.data();
}

// Buffer pixels of colour types 2 and 6 are three bytes: blue, green, red.
const uint8_t* Bgr(const uint8_t* source, int32_t x) {
  return source + 3 * static_cast<ptrdiff_t>(x);
}

// A sample of kBytes bytes (1 or 2): the buffer's value, then at 16 bits a low byte of 0.
template <int kBytes>
inline void PutSample(uint8_t* d, uint8_t value) {
  d[0] = value;
  if constexpr (kBytes == 2) d[1] = 0;
}

// Samples of fewer than 8 bits, most significant first; the last byte's spare bits stay 0.
template <int kBits>
void PackedColumns(Columns c, const uint8_t* source, uint8_t* d, int32_t row_size) {
  constexpr int kMask = (1 << kBits) - 1;
  std::memset(d, 0, static_cast<size_t>(row_size));
  int shift = 8 - kBits;
  for (int32_t k = 0, x = c.first; k < c.count; ++k, x += c.step) {
    const int64_t bit = static_cast<int64_t>(x) * kBits;
    const int value = (source[bit >> 3] >> (8 - kBits - static_cast<int>(bit & 7))) & kMask;
    *d = static_cast<uint8_t>(*d | (value << shift));
    shift -= kBits;
    if (shift < 0) {
      shift = 8 - kBits;
      ++d;
    }
  }
}

template <int kBytes>
void GreyColumns(Columns c, const uint8_t* source, uint8_t* d) {
  for (int32_t k = 0, x = c.first; k < c.count; ++k, x += c.step, d += kBytes)
    PutSample<kBytes>(d, source[x]);
}

template <int kBytes>
void RgbColumns(Columns c, const uint8_t* source, uint8_t* d, const uint8_t* e) {
  for (int32_t k = 0, x = c.first; k < c.count; ++k, x += c.step, d += 3 * kBytes) {
    const uint8_t* p = Bgr(source, x);
    PutSample<kBytes>(d, e[p[2]]);
    PutSample<kBytes>(d + kBytes, e[p[1]]);
    PutSample<kBytes>(d + 2 * kBytes, e[p[0]]);
  }
}

template <int kBytes>
void GreyAlphaColumns(Columns c, const uint8_t* source, const uint8_t* alpha, uint8_t* d) {
  for (int32_t k = 0, x = c.first; k < c.count; ++k, x += c.step, d += 2 * kBytes) {
    PutSample<kBytes>(d, source[x]);
    PutSample<kBytes>(d + kBytes, alpha[x]);
  }
}

template <int kBytes, bool kMapColour>
void RgbAlphaColumns(Columns c, const uint8_t* source, const uint8_t* alpha, uint8_t* d,
                     const uint8_t* e) {
  for (int32_t k = 0, x = c.first; k < c.count; ++k, x += c.step, d += 4 * kBytes) {
    const uint8_t* p = Bgr(source, x);
    if constexpr (kMapColour) {
      PutSample<kBytes>(d, e[p[2]]);
      PutSample<kBytes>(d + kBytes, e[p[1]]);
      PutSample<kBytes>(d + 2 * kBytes, e[p[0]]);
    } else {
      PutSample<kBytes>(d, p[2]);
      PutSample<kBytes>(d + kBytes, p[1]);
      PutSample<kBytes>(d + 2 * kBytes, p[0]);
    }
    PutSample<kBytes>(d + 3 * kBytes, alpha[x]);
  }
}

// The families whose samples are whole bytes, for a row's columns. Where the columns follow
// each other and the encode table is the identity, red and blue are swapped many pixels at
// a step.

template <int kBytes>
void PackGrey(const TChunkIDAT&, const uint8_t* source, const uint8_t*, uint8_t* destination,
              Columns columns) {
  GreyColumns<kBytes>(columns, source, destination);
}

template <int kBytes>
void PackRgb(const TChunkIDAT& chunk, const uint8_t* source, const uint8_t*, uint8_t* destination,
             Columns columns) {
  if (kBytes == 1 && columns.step == 1 && chunk.GammaIsIdentity) {
    const int32_t done = SwapRedBlue24(Bgr(source, columns.first), destination, columns.count);
    destination += 3 * done;
    columns.first += done;
    columns.count -= done;
  }
  RgbColumns<kBytes>(columns, source, destination, EncodeGamma(chunk));
}

template <int kBytes>
void PackGreyAlpha(const TChunkIDAT&, const uint8_t* source, const uint8_t* alpha,
                   uint8_t* destination, Columns columns) {
  GreyAlphaColumns<kBytes>(columns, source, alpha, destination);
}

template <int kBytes>
void PackRgbAlpha(const TChunkIDAT& chunk, const uint8_t* source, const uint8_t* alpha,
                  uint8_t* destination, Columns columns) {
  if (kBytes == 1 && columns.step == 1 && chunk.GammaIsIdentity) {
    const int32_t done = MergeRgbAlpha32(Bgr(source, columns.first), alpha + columns.first,
                                         destination, columns.count);
    destination += 4 * done;
    columns.first += done;
    columns.count -= done;
  }
  RgbAlphaColumns<kBytes, true>(columns, source, alpha, destination, EncodeGamma(chunk));
}

// Unlike every other routine that writes colour, interlaced rows of 16-bit truecolour with
// alpha carry red, green and blue without the encode table; the difference is deliberate and
// kept.
void PackRgbAlphaUnmapped(const TChunkIDAT&, const uint8_t* source, const uint8_t* alpha,
                          uint8_t* destination, Columns columns) {
  RgbAlphaColumns<2, false>(columns, source, alpha, destination, nullptr);
}

using Family = void (*)(const TChunkIDAT& chunk, const uint8_t* source, const uint8_t* alpha,
                        uint8_t* destination, Columns columns);

// A family's routine for the rows of a plain image, and for the rows of an Adam7 pass.
template <Family kFamily>
void Row(const TChunkIDAT& chunk, const uint8_t* source, const uint8_t* alpha,
         uint8_t* destination) {
  kFamily(chunk, source, alpha, destination, RowColumns(chunk.PixelWidth));
}

template <Family kFamily>
void Pass(const TChunkIDAT& chunk, uint8_t pass, const uint8_t* source, const uint8_t* alpha,
          uint8_t* destination) {
  kFamily(chunk, source, alpha, destination, PassColumns(pass, chunk.PixelWidth));
}

// The buffer holds these pixels at the file's bit depth and bit order already.
void PackRowIndexed(const TChunkIDAT& chunk, const uint8_t* source, const uint8_t*,
                    uint8_t* destination) {
  std::memcpy(destination, source, static_cast<size_t>(chunk.RowSize));
}

void PackPassIndexed(const TChunkIDAT& chunk, uint8_t pass, const uint8_t* source, const uint8_t*,
                     uint8_t* destination) {
  const Columns c = PassColumns(pass, chunk.PixelWidth);
  switch (chunk.HeaderChunk->BufferBitsPerPixel()) {
    case 1:
      return PackedColumns<1>(c, source, destination, chunk.RowSize);
    case 4:
      return PackedColumns<4>(c, source, destination, chunk.RowSize);
    default:
      return GreyColumns<1>(c, source, destination);
  }
}

// The routine of each colour type and depth, plain and Adam7.
constexpr PackRowRoutine PackRowGrey16 = Row<PackGrey<2>>;
constexpr PackPassRoutine PackPassGrey16 = Pass<PackGrey<2>>;
constexpr PackRowRoutine PackRowRgb8 = Row<PackRgb<1>>;
constexpr PackPassRoutine PackPassRgb8 = Pass<PackRgb<1>>;
constexpr PackRowRoutine PackRowRgb16 = Row<PackRgb<2>>;
constexpr PackPassRoutine PackPassRgb16 = Pass<PackRgb<2>>;
constexpr PackRowRoutine PackRowGreyAlpha8 = Row<PackGreyAlpha<1>>;
constexpr PackPassRoutine PackPassGreyAlpha8 = Pass<PackGreyAlpha<1>>;
constexpr PackRowRoutine PackRowGreyAlpha16 = Row<PackGreyAlpha<2>>;
constexpr PackPassRoutine PackPassGreyAlpha16 = Pass<PackGreyAlpha<2>>;
constexpr PackRowRoutine PackRowRgbAlpha8 = Row<PackRgbAlpha<1>>;
constexpr PackPassRoutine PackPassRgbAlpha8 = Pass<PackRgbAlpha<1>>;
constexpr PackRowRoutine PackRowRgbAlpha16 = Row<PackRgbAlpha<2>>;
constexpr PackPassRoutine PackPassRgbAlpha16 = Pass<PackRgbAlphaUnmapped>;

}  // namespace

Packing ChoosePacking(uint8_t colour_type, uint8_t bit_depth) {
  // In the order of PixelForm; 2-bit pixels are written as the 4-bit ones the buffer holds.
  static constexpr std::array<Packing, kPixelFormCount> kRoutines = {{
      {},
      {PackRowIndexed, PackPassIndexed},
      {},
      {},
      {PackRowGrey16, PackPassGrey16},
      {PackRowRgb8, PackPassRgb8},
      {PackRowRgb16, PackPassRgb16},
      {PackRowGreyAlpha8, PackPassGreyAlpha8},
      {PackRowGreyAlpha16, PackPassGreyAlpha16},
      {PackRowRgbAlpha8, PackPassRgbAlpha8},
      {PackRowRgbAlpha16, PackPassRgbAlpha16},
  }};
  return kRoutines[static_cast<size_t>(PixelFormOf(colour_type, bit_depth))];
}

}  // namespace png
