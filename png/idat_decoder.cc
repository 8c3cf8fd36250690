// Either road of the load undoes the row filters in place and unpacks each scanline into the
// header's image buffer.
#include "png/idat_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "png/adam7.h"
#include "png/chunk_idat.h"
#include "png/chunk_ihdr.h"
#include "png/crc32.h"
#include "png/exceptions.h"
#include "png/idat_gather.h"
#include "png/libdeflate_layer.h"
#include "png/messages.h"
#include "png/png_object.h"
#include "png/row_geometry.h"
#include "png/unfilter.h"
#include "png/unpack.h"

namespace png {

namespace {

void TestStoredCrc(platform::TStream& stream, uint32_t crc) {
  if (!StoredCrcMatches(stream, crc)) RaisePngError<EPngInvalidCRC>(kInvalidCrc);
}

// Keeps the zlib stream and the row buffers for one load, and releases them however it ends.
class LoadScope {
 public:
  LoadScope(TChunkIDAT& chunk, platform::TStream& stream, TZlibStreamContext& context)
      : chunk_(chunk), context_(context) {
    OpenInflate(stream, context_);
  }
  ~LoadScope() {
    CloseInflate(context_);
    chunk_.RowBuffers = {};
  }
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

 private:
  TChunkIDAT& chunk_;
  TZlibStreamContext& context_;
};

// Inflates up to count bytes into destination from the zlib stream that runs across
// consecutive IDAT chunks, entering each following chunk (and testing each chunk's CRC) as
// the data runs out; returns fewer when the file has no more.
int64_t InflateInto(TChunkIDAT& chunk, TZlibStreamContext& context, uint8_t* destination,
                    uint32_t& crc, int64_t count) {
  z_stream& z = context.ZStream;
  platform::TStream& stream = *context.FileStream;
  z.next_out = destination;
  z.avail_out = static_cast<uInt>(std::max<int64_t>(count, 0));
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      int64_t position = stream.Position();
      if (position >= chunk.ChunkDataEnd) {
        // The chunk is used up: test it and enter the next one, which must be IDAT.
        TestStoredCrc(stream, crc);
        ChunkHeader next;
        if (!ReadChunkHeader(stream, next) || next.type != kIdatType) {
          RaisePngError<EPNGMissingMultipleIDAT>(kMissingMultipleIdat);
        }
        const uint32_t length = next.length;
        if (length > static_cast<uint32_t>(INT32_MAX)) RaisePngError<EPngInvalidCRC>(kInvalidCrc);
        crc = BeginChunkCrc(next.type);
        position = stream.Position();
        chunk.ChunkDataEnd = position + length;
        // An empty chunk is tested and passed over at the next turn.
        if (length == 0) continue;
      }
      const int64_t want = std::min<int64_t>(chunk.ChunkDataEnd - position,
                                             static_cast<int64_t>(context.IoBuffer.size()));
      const int64_t got = stream.Read(context.IoBuffer.data(), want);
      if (got <= 0) return count - static_cast<int64_t>(z.avail_out);
      crc = Crc32Update(crc, context.IoBuffer.data(), got);
      z.next_in = context.IoBuffer.data();
      z.avail_in = static_cast<uInt>(got);
    }
    const int code = InflateChecked(context);
    if (code < 0) RaiseZlibError(code);
    // A preset dictionary is never supplied.
    if (code == Z_NEED_DICT) RaiseZlibError(Z_STREAM_ERROR);
    if (code == Z_STREAM_END && z.avail_out > 0) {
      // The stream is over but rows are missing. When it ended exactly at the end of the
      // chunk, the chunk boundary reports it after the CRC test; otherwise inflate would
      // produce nothing more from what is left.
      if (z.avail_in > 0 || stream.Position() < chunk.ChunkDataEnd) {
        RaisePngError<EPNGMissingMultipleIDAT>(kMissingMultipleIdat);
      }
    }
  }
  return count;
}

// Inflated data is handed out of blocks of this size.
constexpr int64_t kStagingSize = 256 * 1024;

// The most bytes a deflate stream can inflate to per byte: a match of 258 bytes coded in
// two bits. Image data that could not fill the image is not worth an image-sized block.
constexpr int64_t kMostInflatedPerByte = 1032;

}  // namespace

void TChunkIDAT::PrepareGreyRamp() {
  TChunkIHDR& header = *HeaderChunk;
  if (header.ColourType != 0 && header.ColourType != 4) return;
  const int bits = header.BufferBitsPerPixel();
  if (bits < 1 || bits > 8) return;
  const int levels = 1 << bits;
  const auto& gamma = OwnerImage->DecodeGammaTable;
  for (int i = 0; i < levels; ++i) {
    const uint8_t level = gamma[static_cast<size_t>(platform::MulDiv(i, 255, levels - 1))];
    platform::RGBQUAD& entry = header.BufferInfo.bmiColors[i];
    entry.rgbBlue = level;
    entry.rgbGreen = level;
    entry.rgbRed = level;
  }
}

int32_t ReadInflated(TChunkIDAT& chunk, TZlibStreamContext& context, uint8_t* destination,
                     uint32_t& crc, int32_t count) {
  // Rows come out of a staging block that zlib fills in large pieces: inflating a row at a
  // time makes zlib copy every byte into its window once more. The blocks never run past
  // the bytes the image still takes, so no chunk is entered earlier than a row needs it.
  int32_t delivered = 0;
  while (delivered < count) {
    if (context.StagedBegin == context.StagedEnd) {
      const int64_t want =
          std::min<int64_t>(static_cast<int64_t>(context.Staging.size()),
                            std::max<int64_t>(context.InflateBudget, count - delivered));
      const int64_t got = InflateInto(chunk, context, context.Staging.data(), crc, want);
      context.InflateBudget -= got;
      context.StagedBegin = 0;
      context.StagedEnd = static_cast<size_t>(got);
      if (got == 0) break;
    }
    const auto take = static_cast<int32_t>(std::min<int64_t>(
        count - delivered, static_cast<int64_t>(context.StagedEnd - context.StagedBegin)));
    std::memcpy(destination + delivered, context.Staging.data() + context.StagedBegin,
                static_cast<size_t>(take));
    context.StagedBegin += static_cast<size_t>(take);
    delivered += take;
  }
  return delivered;
}

template <typename NextScanline>
void TChunkIDAT::DecodeRowsPlain(NextScanline next_scanline) {
  const TChunkIHDR& header = *HeaderChunk;
  const UnpackRowRoutine unpack = UnpackRoutinesFor(header.ColourType, header.BitDepth).row;
  // Without pixel memory (width 0) only the filter-type bytes are read.
  const bool store = unpack != nullptr && header.PixelBuffer != nullptr && RowSize > 0;
  const std::vector<uint8_t> zeros(static_cast<size_t>(RowSize) + 1, 0);
  const uint8_t* prior = zeros.data();
  for (int32_t y = 0; y < PixelHeight; ++y) {
    uint8_t* const row = next_scanline();
    if (row == nullptr) return;
    UnfilterRow(row[0], row + 1, prior + 1, RowSize, static_cast<int32_t>(FilterStride));
    if (store) unpack(*this, row + 1, header.ImageRow(y), header.AlphaRow(y));
    prior = row;
  }
}

template <typename NextScanline>
void TChunkIDAT::DecodeRowsAdam7(NextScanline next_scanline) {
  const TChunkIHDR& header = *HeaderChunk;
  const UnpackPassRoutine unpack = UnpackRoutinesFor(header.ColourType, header.BitDepth).pass;
  // The first scanline of every pass is unfiltered against an all-zero prior row, and the
  // rows of a pass are never longer than those of the whole image.
  const std::vector<uint8_t> zeros(
      static_cast<size_t>(ScanlineSize(PixelWidth, header.ColourType, header.BitDepth)) + 1, 0);
  for (int pass = 0; pass < static_cast<int>(kAdam7Passes.size()); ++pass) {
    const Adam7Pass& p = kAdam7Passes[static_cast<size_t>(pass)];
    RowSize = Adam7ScanlineSize(pass, PixelWidth, header.ColourType, header.BitDepth);
    if (RowSize == 0) continue;
    const uint8_t* prior = zeros.data();
    for (int32_t y = p.row; y < PixelHeight; y += p.row_step) {
      uint8_t* const row = next_scanline();
      if (row == nullptr) break;
      UnfilterRow(row[0], row + 1, prior + 1, RowSize, static_cast<int32_t>(FilterStride));
      if (unpack != nullptr) unpack(*this, pass, row + 1, header.ImageRow(y), header.AlphaRow(y));
      prior = row;
    }
  }
}

template <typename NextScanline>
void TChunkIDAT::DecodeRows(NextScanline next_scanline) {
  switch (OwnerImage->Interlacing()) {
    case 0:
      DecodeRowsPlain(next_scanline);
      break;
    case 1:
      DecodeRowsAdam7(next_scanline);
      break;
    default:
      break;
  }
}

// libdeflate refuses every stream that zlib refuses but a few with malformed code tables
// (a repeat code with nothing to repeat, say); with the checksum and the exact size also
// required, only data made to that end loads here where the streaming road would fail.
bool TChunkIDAT::DecodeWhole(platform::TStream& stream, int32_t length) {
  const int64_t expected = FilteredImageSize(*HeaderChunk, OwnerImage->Interlacing());
  if (expected <= 0) return false;
  const int64_t start = stream.Position();
  GatheredIdat gathered;
  if (GatherIdatRun(stream, length, gathered) && expected / kMostInflatedPerByte <= gathered.size) {
    const std::unique_ptr<uint8_t, platform::FreeDeleter> scanlines =
        platform::AllocateZeroedPixels(static_cast<size_t>(expected));
    const bool inflated =
        scanlines && InflateWhole(gathered.data.get(), static_cast<size_t>(gathered.size),
                                  scanlines.get(), static_cast<size_t>(expected));
    gathered.data.reset();
    if (inflated) {
      uint8_t* next = scanlines.get();
      DecodeRows([&] {
        uint8_t* const row = next;
        next += RowSize + 1;
        return row;
      });
      return true;
    }
  }
  stream.SetPosition(start);
  return false;
}

bool TChunkIDAT::ReadChunk(platform::TStream& stream, const ChunkName& type, int32_t length) {
  HeaderChunk = &OwnerHeader();
  TChunkIHDR& header = *HeaderChunk;
  // Pairs PNG does not allow have no unpacking routine and no safe buffer layout.
  if (UnpackRoutinesFor(header.ColourType, header.BitDepth).row == nullptr) {
    RaisePngError<EPngInvalidIHDR>(kInvalidIhdr);
  }
  if (header.UsesColourTable) PrepareGreyRamp();
  GammaIsIdentity = IsIdentityTable(OwnerImage->DecodeGammaTable);
  PixelWidth = static_cast<int32_t>(header.Width);
  PixelHeight = static_cast<int32_t>(header.Height);
  OwnerImage->GetRowGeometry(RowSize, FilterStride);
  if (DecodeWhole(stream, length)) return true;
  // The streaming road: errors are found and raised where the data shows them.
  uint32_t crc = BeginChunkCrc(type);
  {
    TZlibStreamContext context;
    LoadScope scope(*this, stream, context);
    ChunkDataEnd = stream.Position() + std::max(length, 0);
    RowBuffers[0].resize(static_cast<size_t>(RowSize) + 1);
    RowBuffers[1].resize(static_cast<size_t>(RowSize) + 1);
    CurrentRow = 0;
    context.InflateBudget = FilteredImageSize(header, OwnerImage->Interlacing());
    context.Staging.resize(
        static_cast<size_t>(std::clamp<int64_t>(context.InflateBudget, 1, kStagingSize)));
    // Scanlines come into the two buffers in turn, so the one before is still whole.
    DecodeRows([&]() -> uint8_t* {
      uint8_t* const row = RowBuffers[CurrentRow].data();
      if (ReadInflated(*this, context, row, crc, RowSize + 1) == 0) return nullptr;
      CurrentRow ^= 1;
      return row;
    });
    // Rows can be complete before the chunk's data is: its tail belongs to the CRC as well.
    for (int64_t left = ChunkDataEnd - stream.Position(); left > 0;) {
      const int64_t got =
          stream.Read(context.IoBuffer.data(), std::min<int64_t>(left, context.IoBuffer.size()));
      if (got <= 0) break;
      crc = Crc32Update(crc, context.IoBuffer.data(), got);
      left -= got;
    }
  }
  TestStoredCrc(stream, crc);
  return true;
}

}  // namespace png
