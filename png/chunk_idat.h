// The image-data chunk. Loading it inflates the zlib stream that runs across all consecutive
// IDAT chunks into the header's image buffer; saving it writes as many IDAT chunks as the
// compressed image fills. An image holds one such chunk whatever its file had. The load is
// idat_decoder.cc's, the save idat_encoder.cc's.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "png/chunk.h"
#include "png/filter.h"
#include "png/zlib_layer.h"

namespace png {

class TChunkIHDR;

class TChunkIDAT final : public ChunkKind<TChunkIDAT> {
 public:
  static constexpr std::string_view kClassName = "TChunkIDAT";
  using ChunkKind::ChunkKind;

  bool ReadChunk(platform::TStream& stream, const ChunkName& type, int32_t length) override;
  bool WriteChunk(platform::TStream& stream) override;

  // Decoding (the load).
  void PrepareGreyRamp();
  // The rows of the image, plain or Adam7: each filtered scanline (type byte first) that
  // next_scanline() gives is unfiltered in place against the one before and unpacked; a
  // null scanline means the data ran out. One loop for the streaming and the whole road.
  template <typename NextScanline>
  void DecodeRows(NextScanline next_scanline);
  template <typename NextScanline>
  void DecodeRowsPlain(NextScanline next_scanline);
  template <typename NextScanline>
  void DecodeRowsAdam7(NextScanline next_scanline);
  // The fast road: the data of the IDAT chunks that follow each other from here on, first
  // the length bytes of this one, gathered and inflated by libdeflate in one call. Returns
  // true with the image decoded and the stream after the last of those chunks; false, with
  // the stream where it was, when the streaming road must decode the image instead (any
  // fault, or data too little to fill the image).
  bool DecodeWhole(platform::TStream& stream, int32_t length);

  // Encoding (the save).
  void EncodeRowsPlain(platform::TStream& stream, TZlibStreamContext& context);
  void EncodeRowsAdam7(platform::TStream& stream, TZlibStreamContext& context);
  // Computes the candidate rows of RawRow and returns the filter type to write.
  uint8_t ChooseRowFilter();

  TChunkIHDR* HeaderChunk = nullptr;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  // Scanline bytes without the filter-type byte: of a whole row, or of a row of the pass.
  int32_t RowSize = 0;
  // Bytes per complete pixel as the filters see it (at least 1 for every header decoded).
  uint32_t FilterStride = 0;
  // The encoder's candidate rows, indexed by filter type: PriorRow, SubRow, UpRow,
  // AverageRow, PaethRow. PriorRow holds the previous raw row, then the None candidate.
  FilterCandidates FilterRows;
  // The encoder's current scanline, packed and unfiltered.
  std::vector<uint8_t> RawRow;
  // The decoder's two scanline buffers: filter-type byte, then the scanline.
  std::array<std::vector<uint8_t>, 2> RowBuffers;
  uint8_t CurrentRow = 0;
  // The owner's gamma table of the load (decode) or the save (encode) maps every sample to
  // itself, so unpacking and packing copy.
  bool GammaIsIdentity = false;
  // Stream position just past the data of the IDAT chunk being read.
  int64_t ChunkDataEnd = 0;
};

// The type bytes of an image-data chunk.
inline constexpr ChunkName kIdatType = MakeChunkName(TypeNameOf(TChunkIDAT::kClassName));

}  // namespace png
