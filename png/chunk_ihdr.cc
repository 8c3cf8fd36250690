/*
 * Parses and writes the 13-byte image header and owns the image buffer built from it. The buffer
 * is a DIB section selected from a memory context, laid out by BufferFormatFor, plus a zeroed
 * alpha plane for colour types with an alpha sample. ReadChunk checks the fields, hands the
 * interlace method to the owner and reallocates the buffer. CopyFrom takes another header's
 * fields, then duplicates its pixels, alpha and colour table. Every reallocation drops the owner's
 * cached palette, which is built from the colour table.
 */
#include "png/chunk_ihdr.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/exception.h"
#include "platform/gdi.h"
#include "png/exceptions.h"
#include "png/messages.h"
#include "png/png_object.h"
#include "png/row_geometry.h"

namespace png {

BufferFormat BufferFormatFor(uint8_t colour_type, uint8_t bit_depth) {
  const int samples = SamplesPerPixel(colour_type);
  // Red, green and blue make a 24-bit pixel, blue first, whatever the depth.
  if (samples >= 3) return {24, false};
  // No samples gives the empty format, so no bitmap is made.
  if (samples == 0) return {};
  // A grey sample or a palette index: an index into the colour table, at the depth itself
  // where the buffer has that depth.
  switch (bit_depth) {
    case 1:
    case 4:
    case 8:
      return {bit_depth, true};
    case 2:
      // The 2-bit and 16-bit depths have no matching layout: 2-bit pixels are held in 4 bits and
      // 16-bit samples in 8, still as colour-table indices.
      return {4, true};
    case 16:
      return {8, true};
    default:
      // Any other depth gives the empty format rather than an error.
      return {};
  }
}

TChunkIHDR::TChunkIHDR(TPNGObject* owner) : ChunkKind(owner) {}

TChunkIHDR::~TChunkIHDR() {
  ReleaseImageBuffer();
}

void TChunkIHDR::ReleaseImageBuffer() {
  // Handles and the pixel pointer are reset, so a second call does nothing; PixelBuffer belongs to
  // the bitmap and goes with it.
  if (BufferBitmap) platform::DeleteObject(BufferBitmap);
  if (BufferDC) platform::DeleteDC(BufferDC);
  AlphaBuffer.reset();
  BufferBitmap = platform::HBITMAP{};
  BufferDC = platform::HDC{};
  PixelBuffer = nullptr;
}

void TChunkIHDR::FillBufferHeader(int bits_per_pixel, bool uses_colour_table) {
  UsesColourTable = uses_colour_table;
  // Also zeroes the colour table. A positive height makes the rows bottom-up, which ImageRow
  // relies on.
  BufferInfo = platform::BITMAPINFO{};
  platform::BITMAPINFOHEADER& header = BufferInfo.bmiHeader;
  header.biSize = sizeof(platform::BITMAPINFOHEADER);
  header.biWidth = static_cast<int32_t>(Width);
  header.biHeight = static_cast<int32_t>(Height);
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(bits_per_pixel);
  header.biCompression = platform::BI_RGB;
}

void TChunkIHDR::AllocateImageBuffer() {
  // Cleared first so that an empty format leaves biBitCount, and so RowStride, at 0. The colour
  // table is lost too.
  BufferInfo = platform::BITMAPINFO{};
  ReleaseImageBuffer();
  const BufferFormat format = BufferFormatFor(ColourType, BitDepth);
  if (format.bits_per_pixel != 0) FillBufferHeader(format.bits_per_pixel, format.uses_colour_table);
  // Rows are padded to whole 4-byte units: at 4 bits and width 5, (20 + 31) / 32 * 4 = 4 bytes; at
  // 24 bits and width 5, (120 + 31) / 32 * 4 = 16.
  const int64_t stride = (static_cast<int64_t>(BufferBitsPerPixel()) * Width + 31) / 32 * 4;
  RowStride = static_cast<int32_t>(stride);
  if (HasAlphaSample(ColourType)) {
    // Zero pages straight from the allocator: memory is committed only as rows are decoded.
    const size_t size = static_cast<size_t>(Width) * Height;
    AlphaBuffer = platform::AllocateZeroedPixels(size);
    if (!AlphaBuffer) platform::RaiseOutOfMemory();
  }
  // The context is made even when no bitmap follows.
  BufferDC = platform::CreateCompatibleDC(platform::HDC{});
  // A zero width or height, or an empty format, leaves PixelBuffer null; callers test it before
  // touching pixels.
  if (format.bits_per_pixel != 0 && Width > 0 && Height > 0) {
    void* bits = nullptr;
    BufferBitmap = platform::CreateDIBSection(BufferDC, &BufferInfo, platform::DIB_RGB_COLORS,
                                              &bits, nullptr, 0);
    if (!BufferBitmap) {
      // Released before raising, so no half-built buffer remains.
      ReleaseImageBuffer();
      RaisePngError<EPNGOutMemory>(kOutOfResources);
    }
    // The section's memory comes zeroed, so it is not written over here.
    PixelBuffer = static_cast<uint8_t*>(bits);
  }
  if (OwnerImage != nullptr) OwnerImage->DeleteCachedPalette();
}

bool TChunkIHDR::ReadChunk(platform::TStream& stream, const ChunkName& type, int32_t length) {
  if (!TChunk::ReadChunk(stream, type, length)) return false;
  // Fewer than 13 bytes raises; bytes past the 13th are ignored.
  if (PayloadSize < 13) RaisePngError<EPngInvalidIHDR>(kInvalidIhdr);
  const uint8_t* data = Payload.data();
  Width = platform::LoadBe32(data);
  Height = platform::LoadBe32(data + 4);
  BitDepth = data[8];
  ColourType = data[9];
  CompressionMethod = data[10];
  FilterMethod = data[11];
  InterlaceMethod = data[12];
  // Bit depth and colour type are not refused here: a pair with no layout just gets the empty
  // buffer format.
  if (Width > 65535 || Height > 65535) RaisePngError<EPNGSizeExceeds>(kSizeExceeds);
  if (CompressionMethod != 0) RaisePngError<EPNGUnknownCompression>(kUnknownCompression);
  // Only methods 0 and 1 are accepted.
  if (InterlaceMethod > 1) RaisePngError<EPNGUnknownInterlace>(kUnknownInterlace);
  OwnerImage->SetInterlacing(InterlaceMethod);
  AllocateImageBuffer();
  return true;
}

bool TChunkIHDR::WriteChunk(platform::TStream& stream) {
  // The buffer holds 2-bit images at 4 bits per pixel, and they are written that way.
  if (BitDepth == 2) BitDepth = 4;
  SetPayloadSize(13);
  uint8_t* data = Payload.data();
  platform::StoreBe32(data, Width);
  platform::StoreBe32(data + 4, Height);
  data[8] = BitDepth;
  data[9] = ColourType;
  data[10] = CompressionMethod;
  data[11] = FilterMethod;
  // The interlace byte comes from the owner, not from InterlaceMethod.
  data[12] = OwnerImage->Interlacing();
  return TChunk::WriteChunk(stream);
}

void TChunkIHDR::CopyFrom(const TChunk& source) {
  const auto* header = dynamic_cast<const TChunkIHDR*>(&source);
  if (header == nullptr) RaisePngError<EPngError>(kChunkNotCompatible);
  Width = header->Width;
  Height = header->Height;
  BitDepth = header->BitDepth;
  ColourType = header->ColourType;
  CompressionMethod = header->CompressionMethod;
  FilterMethod = header->FilterMethod;
  InterlaceMethod = header->InterlaceMethod;
  // Both buffers now share fields and so stride, which makes RowStride * Height the right byte
  // count for the copy.
  AllocateImageBuffer();
  if (PixelBuffer != nullptr && header->PixelBuffer != nullptr) {
    std::memcpy(PixelBuffer, header->PixelBuffer, static_cast<size_t>(RowStride) * Height);
  }
  if (AlphaBuffer && header->AlphaBuffer) {
    std::memcpy(AlphaBuffer.get(), header->AlphaBuffer.get(), static_cast<size_t>(Width) * Height);
  }
  // Copied after the allocation because the allocation clears the colour table.
  std::memcpy(BufferInfo.bmiColors, header->BufferInfo.bmiColors, sizeof BufferInfo.bmiColors);
}

}  // namespace png
