// Saving the image data: pack each scanline, choose and apply a row filter (filter.h), gather
// the filtered rows, compress them whole as one zlib stream with libdeflate and cut it into
// IDAT chunks.
#include "png/idat_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/exception.h"
#include "platform/pixel_memory.h"
#include "png/adam7.h"
#include "png/adler32.h"
#include "png/chunk_idat.h"
#include "png/chunk_ihdr.h"
#include "png/exceptions.h"
#include "png/filter.h"
#include "png/libdeflate_layer.h"
#include "png/messages.h"
#include "png/pack.h"
#include "png/png_object.h"
#include "png/row_geometry.h"

namespace png {

namespace {

constexpr size_t kZlibHeaderSize = 2;
constexpr size_t kAdlerSize = 4;

// The header's image can be encoded only when a packing exists for it and its buffer is laid
// out as that packing reads it; anything else is refused before an IDAT byte is written.
void CheckEncodable(const TChunkIHDR& header, const Packing& packing) {
  const platform::BITMAPINFOHEADER& info = header.BufferInfo.bmiHeader;
  const int bits = BufferFormatFor(header.ColourType, header.BitDepth).bits_per_pixel;
  const bool has_alpha = HasAlphaSample(header.ColourType);
  // Past this width a scanline of 64-bit pixels no longer fits a signed 32-bit size.
  constexpr uint32_t kMaxWidth = INT32_MAX / 8;
  const bool sound =
      packing.row != nullptr && header.Width > 0 && header.Height > 0 &&
      header.Width <= kMaxWidth && header.Height <= INT32_MAX && header.PixelBuffer != nullptr &&
      (!has_alpha || header.AlphaBuffer != nullptr) && header.BufferBitsPerPixel() == bits &&
      info.biWidth == static_cast<int32_t>(header.Width) &&
      info.biHeight == static_cast<int32_t>(header.Height) &&
      static_cast<int64_t>(header.RowStride) * 8 >= static_cast<int64_t>(header.Width) * bits;
  if (!sound) RaisePngError<EPngInvalidIHDR>(kInvalidIhdr);
}

void EncodeRow(TChunkIDAT& chunk, TZlibStreamContext& context) {
  const uint8_t type = chunk.ChooseRowFilter();
  FeedDeflate(context, &type, 1);
  FeedDeflate(context, chunk.FilterRows[type].data(), chunk.RowSize);
}

// Closes the compressor and frees the row buffers when the save ends, also by an exception.
class SaveResources {
 public:
  SaveResources(TChunkIDAT& chunk, TZlibStreamContext& context)
      : chunk_(chunk), context_(context) {}
  ~SaveResources() {
    CloseDeflate(context_);
    std::vector<uint8_t>().swap(chunk_.RawRow);
    for (std::vector<uint8_t>& row : chunk_.FilterRows)
      std::vector<uint8_t>().swap(row);
  }
  SaveResources(const SaveResources&) = delete;
  SaveResources& operator=(const SaveResources&) = delete;

 private:
  TChunkIDAT& chunk_;
  TZlibStreamContext& context_;
};

// Makes room for size bytes of rows in all, so that gathering them allocates once.
void ReserveDeflateInput(TZlibStreamContext& context, size_t size) {
  if (size <= context.GatheredRoom) return;
  std::unique_ptr<uint8_t, platform::FreeDeleter> block = platform::AllocateZeroedPixels(size);
  if (!block) platform::RaiseOutOfMemory();
  if (context.GatheredSize > 0)
    std::memcpy(block.get(), context.Gathered.get(), context.GatheredSize);
  context.Gathered = std::move(block);
  context.GatheredRoom = size;
}

}  // namespace

void FeedDeflate(TZlibStreamContext& context, const uint8_t* data, int32_t length) {
  if (length <= 0) return;
  const auto size = static_cast<size_t>(length);
  if (context.GatheredRoom - context.GatheredSize < size) {
    ReserveDeflateInput(context, std::max(context.GatheredSize + size, 2 * context.GatheredRoom));
  }
  std::memcpy(context.Gathered.get() + context.GatheredSize, data, size);
  context.GatheredSize += size;
  // While the bytes are at hand, rather than in a pass of its own over all of them.
  context.Adler = Adler32Update(context.Adler, data, size);
}

void FinishDeflate(TZlibStreamContext& context) {
  const uint8_t* const rows = context.Gathered.get();
  const size_t size = context.GatheredSize;
  // The zlib header, the deflate data and the Adler-32, in one block whose pages are taken
  // only as they are written.
  const size_t room = kZlibHeaderSize + DeflateBound(size) + kAdlerSize;
  const std::unique_ptr<uint8_t, platform::FreeDeleter> stream =
      platform::AllocateZeroedPixels(room);
  if (!stream) platform::RaiseOutOfMemory();
  uint8_t* const out = stream.get();
  std::memcpy(out, context.DeflateHeader.data(), kZlibHeaderSize);
  const size_t deflated = DeflateWhole(context.DeflateLevel, rows, size, out + kZlibHeaderSize);
  // Within libdeflate's own bound it always succeeds.
  if (deflated == 0) RaiseZlibError(Z_BUF_ERROR);
  platform::StoreBe32(out + kZlibHeaderSize + deflated, context.Adler);
  context.Gathered.reset();
  // Every chunk but the last holds ChunkSize bytes; the stream is never empty, so neither is
  // any chunk.
  const size_t total = kZlibHeaderSize + deflated + kAdlerSize;
  for (size_t at = 0; at < total; at += context.ChunkSize) {
    const size_t length = std::min<size_t>(context.ChunkSize, total - at);
    WriteFramedChunk(*context.FileStream, kIdatType, out + at, static_cast<int32_t>(length));
  }
}

bool TChunkIDAT::WriteChunk(platform::TStream& stream) {
  TChunkIHDR& header = OwnerHeader();
  CheckEncodable(header, ChoosePacking(header.ColourType, header.BitDepth));
  HeaderChunk = &header;
  PixelWidth = static_cast<int32_t>(header.Width);
  PixelHeight = static_cast<int32_t>(header.Height);
  OwnerImage->GetRowGeometry(RowSize, FilterStride);
  GammaIsIdentity = IsIdentityTable(OwnerImage->EncodeGammaTable);

  TZlibStreamContext context;
  const SaveResources resources(*this, context);
  const auto row_size = static_cast<size_t>(RowSize);
  RawRow.assign(row_size, 0);
  FilterRows[kFilterNone].assign(row_size, 0);
  const uint8_t filter_set = OwnerImage->FilterSet();
  for (uint8_t type = kFilterSub; type <= kFilterPaeth; ++type) {
    if (filter_set & FilterBit(static_cast<FilterType>(type))) FilterRows[type].resize(row_size);
  }
  const uint8_t interlacing = OwnerImage->Interlacing();
  OpenDeflate(stream, OwnerImage->CompressionLevel(), OwnerImage->IdatSizeLimit(), context);
  ReserveDeflateInput(context, static_cast<size_t>(FilteredImageSize(header, interlacing)));
  if (interlacing == 0) {
    EncodeRowsPlain(stream, context);
  } else if (interlacing == 1) {
    EncodeRowsAdam7(stream, context);
  }
  return true;
}

void TChunkIDAT::EncodeRowsPlain(platform::TStream&, TZlibStreamContext& context) {
  const TChunkIHDR& header = *HeaderChunk;
  const PackRowRoutine pack = ChoosePacking(header.ColourType, header.BitDepth).row;
  for (int64_t y = 0; y < PixelHeight; ++y) {
    pack(*this, header.ImageRow(y), header.AlphaRow(y), RawRow.data());
    EncodeRow(*this, context);
  }
  FinishDeflate(context);
}

void TChunkIDAT::EncodeRowsAdam7(platform::TStream&, TZlibStreamContext& context) {
  const TChunkIHDR& header = *HeaderChunk;
  const PackPassRoutine pack = ChoosePacking(header.ColourType, header.BitDepth).pass;
  for (uint8_t p = 0; p < 7; ++p) {
    const Adam7Pass& pass = kAdam7Passes[p];
    RowSize = Adam7ScanlineSize(p, PixelWidth, header.ColourType, header.BitDepth);
    // Every pass starts from a prior row of zeros.
    std::memset(FilterRows[kFilterNone].data(), 0, static_cast<size_t>(RowSize));
    if (RowSize == 0) continue;
    for (int64_t y = pass.row; y < PixelHeight; y += pass.row_step) {
      pack(*this, p, header.ImageRow(y), header.AlphaRow(y), RawRow.data());
      EncodeRow(*this, context);
    }
  }
  FinishDeflate(context);
}

uint8_t TChunkIDAT::ChooseRowFilter() {
  const uint8_t type = ChooseFilterType(OwnerImage->FilterSet() & kAllFilters, RawRow.data(),
                                        FilterRows[kFilterNone].data(),
                                        static_cast<size_t>(RowSize), FilterStride, FilterRows);
  // The raw row becomes the None candidate and the next row's prior row; the old prior row's
  // buffer takes the next packed row.
  std::swap(RawRow, FilterRows[kFilterNone]);
  return type;
}

}  // namespace png
