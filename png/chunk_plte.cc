/*
 * Reads and writes the palette chunk, whose colours live in the header's colour table rather than
 * here; the chunk itself keeps only EntryCount. ReadChunk passes each file triplet through the
 * owner's decoding gamma into the table, and WriteChunk rebuilds triplets from the table through
 * the encoding gamma. Both need the header at the owner's chunk 0.
 */
#include "png/chunk_plte.h"

#include "png/chunk_ihdr.h"
#include "png/exceptions.h"
#include "png/messages.h"
#include "png/png_object.h"

namespace png {

void TChunkPLTE::CopyFrom(const TChunk& source) {
  const auto* palette = dynamic_cast<const TChunkPLTE*>(&source);
  if (palette == nullptr) RaisePngError<EPngError>(kChunkNotCompatible);
  // The entries travel with the header's colour table.
  EntryCount = palette->EntryCount;
}

bool TChunkPLTE::ReadChunk(platform::TStream& stream, const ChunkName& type, int32_t length) {
  const bool result = TChunk::ReadChunk(stream, type, length);
  if (!result) return result;
  // The length must be a whole number of triplets and at most 256 of them: 768 bytes pass, 771
  // raise.
  if (length % 3 != 0 || length / 3 > 256) RaisePngError<EPNGInvalidPalette>(kInvalidPalette);
  EntryCount = length / 3;
  const auto& gamma = OwnerImage->DecodeGammaTable;
  platform::RGBQUAD* table = OwnerHeader().BufferInfo.bmiColors;
  for (int32_t i = 0; i < EntryCount; ++i) {
    const uint8_t* rgb = Payload.data() + 3 * i;
    // The table stores blue, green, red, the reverse of the file's order.
    table[i] = platform::RGBQUAD{gamma[rgb[2]], gamma[rgb[1]], gamma[rgb[0]], 0};
  }
  return result;
}

bool TChunkPLTE::WriteChunk(platform::TStream& stream) {
  SetPayloadSize(3 * EntryCount);
  const auto& gamma = OwnerImage->EncodeGammaTable;
  const platform::RGBQUAD* table = OwnerHeader().BufferInfo.bmiColors;
  for (int32_t i = 0; i < EntryCount; ++i) {
    uint8_t* rgb = Payload.data() + 3 * i;
    rgb[0] = gamma[table[i].rgbRed];
    rgb[1] = gamma[table[i].rgbGreen];
    rgb[2] = gamma[table[i].rgbBlue];
  }
  return TChunk::WriteChunk(stream);
}

uint32_t TChunkPLTE::GetEntry(uint8_t index) const {
  // Any index at or past EntryCount raises; with EntryCount 0, every index does.
  if (static_cast<int32_t>(index) > EntryCount - 1) {
    RaisePngError<EPngError>(kNoSuchPaletteEntry);
  }
  const platform::RGBQUAD& entry = OwnerHeader().BufferInfo.bmiColors[index];
  // Packs blue | green << 8 | red << 16 | reserved << 24.
  return static_cast<uint32_t>(entry.rgbBlue) | (static_cast<uint32_t>(entry.rgbGreen) << 8) |
         (static_cast<uint32_t>(entry.rgbRed) << 16) |
         (static_cast<uint32_t>(entry.rgbReserved) << 24);
}

}  // namespace png
