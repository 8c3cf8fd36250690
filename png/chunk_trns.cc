/*
 * Handles the transparency chunk, whose data lives in TransparencyData, a 256-byte copy. That copy
 * is filled from the file by ReadChunk or built by SetKeyColour and SetPaletteAlphas, and
 * WriteChunk copies it back into Payload. IsColourKey tells a single transparent colour from
 * per-entry alphas. The header, at the owner's chunk 0, decides by its colour type and bit depth
 * how the bytes are read. KeyInRange, GreyKeyIndex and GetKeyColour turn a key back into what the
 * image buffer holds.
 */
#include "png/chunk_trns.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "png/chunk_ihdr.h"
#include "png/chunk_plte.h"
#include "png/exceptions.h"
#include "png/messages.h"
#include "png/png_object.h"
#include "png/row_geometry.h"

namespace png {

namespace {

// One palette entry that is not fully opaque makes a colour key; more or none, alpha.
bool OneEntryNotOpaque(const uint8_t* alphas, int count) {
  return std::count_if(alphas, alphas + count, [](uint8_t alpha) { return alpha != 255; }) == 1;
}

}  // namespace

void TChunktRNS::CopyFrom(const TChunk& source) {
  if (const auto* transparency = dynamic_cast<const TChunktRNS*>(&source)) {
    // A source of another class leaves the transparency fields as they were; the base copy of type
    // and data runs either way.
    TransparencyData = transparency->TransparencyData;
    IsColourKey = transparency->IsColourKey;
  }
  TChunk::CopyFrom(source);
}

bool TChunktRNS::ReadChunk(platform::TStream& stream, const ChunkName& type, int32_t length) {
  const bool result = TChunk::ReadChunk(stream, type, length);
  if (!result) return result;
  // More than 256 bytes raises. The 255 fill leaves palette entries the chunk does not list
  // opaque.
  if (length > 256) RaisePngError<EPNGInvalidPalette>(kInvalidPalette);
  TransparencyData.fill(255);
  std::memcpy(TransparencyData.data(), Payload.data(), static_cast<size_t>(length));
  // Colour types 4 and 6 keep the previous IsColourKey.
  switch (OwnerHeader().ColourType) {
    case 0:
    case 2:
      IsColourKey = true;
      break;
    case 3:
      IsColourKey = OneEntryNotOpaque(TransparencyData.data(), length);
      break;
    default:
      break;
  }
  return result;
}

bool TChunktRNS::WriteChunk(platform::TStream& stream) {
  // A payload above 256 bytes is written as it stands.
  if (PayloadSize <= 256) {
    std::memcpy(Payload.data(), TransparencyData.data(), static_cast<size_t>(PayloadSize));
  }
  return TChunk::WriteChunk(stream);
}

void TChunktRNS::SetKeyColour(platform::COLORREF colour) {
  const uint8_t red = platform::GetRValue(colour);
  const uint8_t green = platform::GetGValue(colour);
  const uint8_t blue = platform::GetBValue(colour);
  // The zero fill leaves each 16-bit key sample's high byte 0, and each channel goes into the low
  // byte: red 0x80 on a grey image gives the bytes 00 80.
  TransparencyData.fill(0);
  IsColourKey = true;
  const TChunkIHDR& header = OwnerHeader();
  switch (header.ColourType) {
    case 0:
      SetPayloadSize(2);
      // A grey key takes the red channel.
      TransparencyData[1] = red;
      break;
    case 2:
      SetPayloadSize(6);
      TransparencyData[1] = red;
      TransparencyData[3] = green;
      TransparencyData[5] = blue;
      break;
    case 3: {
      const platform::RGBQUAD* table = header.BufferInfo.bmiColors;
      int index = 0;
      // The first matching entry wins. With no match the index stays 0, so entry 0 becomes the
      // transparent one.
      for (int i = 0; i < 256; ++i) {
        if (table[i].rgbRed == red && table[i].rgbGreen == green && table[i].rgbBlue == blue) {
          index = i;
          break;
        }
      }
      std::fill_n(TransparencyData.begin(), index, uint8_t{255});
      // A match at entry 3 gives data FF FF FF 00 and size 4.
      SetPayloadSize(index + 1);
      break;
    }
    default:
      break;
  }
}

void TChunktRNS::SetPaletteAlphas(const uint8_t* alphas, int count) {
  int length = count;
  // Trailing opaque entries are cut: alphas 0, 255, 128, 255, 255 keep length 3.
  while (length > 0 && alphas[length - 1] == 255)
    --length;
  TransparencyData.fill(255);
  std::copy_n(alphas, length, TransparencyData.begin());
  IsColourKey = OneEntryNotOpaque(alphas, length);
  SetPayloadSize(length);
}

bool TChunktRNS::KeyInRange() const {
  const TChunkIHDR& header = OwnerHeader();
  // At depth 16 any key fits, but only for colour types 0 and 2.
  if (header.BitDepth == 16) return header.ColourType == 0 || header.ColourType == 2;
  const auto fits = [&](int at) {
    // A sample fits when nothing is left after shifting out the depth's bits: at depth 4, 0x000F
    // fits and 0x0010 does not.
    return (platform::LoadBe16(&TransparencyData[static_cast<size_t>(at)]) >> header.BitDepth) == 0;
  };
  switch (header.ColourType) {
    case 0:
      return fits(0);
    case 2:
      return fits(0) && fits(2) && fits(4);
    default:
      return false;
  }
}

uint8_t TChunktRNS::GreyKeyIndex() const {
  const uint8_t depth = OwnerHeader().BitDepth;
  const uint32_t sample = platform::LoadBe16(TransparencyData.data());
  if (depth > 8) return static_cast<uint8_t>(sample >> 8);
  // Below depth 16 the low depth bits are the buffer index.
  const uint32_t index = sample & ((1u << depth) - 1);
  return static_cast<uint8_t>(depth == 2 ? kGrey2Scale * index : index);
}

platform::COLORREF TChunktRNS::GetKeyColour() const {
  const TChunkIHDR& header = OwnerHeader();
  switch (header.ColourType) {
    case 0: {
      // The ramp entry the buffer holds for the transparent sample.
      const platform::RGBQUAD& level = header.BufferInfo.bmiColors[GreyKeyIndex()];
      return platform::RGB(level.rgbRed, level.rgbGreen, level.rgbBlue);
    }
    case 2: {
      // The buffer holds the high byte of 16-bit samples, through the decoding gamma.
      const int at = header.BitDepth == 16 ? 0 : 1;
      const auto& gamma = OwnerImage->DecodeGammaTable;
      return platform::RGB(gamma[TransparencyData[at]], gamma[TransparencyData[at + 2]],
                           gamma[TransparencyData[at + 4]]);
    }
    case 3: {
      const int32_t count = std::min<int32_t>(PayloadSize, 256);
      for (int32_t i = 0; i < count; ++i) {
        // Only an entry whose alpha is exactly 0 counts; partly transparent entries are passed
        // over.
        if (TransparencyData[i] != 0) continue;
        const auto* palette = OwnerImage->Chunks.FirstChunkOfClass<TChunkPLTE>();
        if (palette == nullptr) return 0;
        const uint32_t entry = palette->GetEntry(static_cast<uint8_t>(i));
        return platform::RGB(static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
                             static_cast<uint8_t>(entry));
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace png
