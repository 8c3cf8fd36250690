// The transparency chunk: one transparent colour, or an alpha value per palette entry.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gdi_types.h"
#include "png/chunk.h"

namespace png {

class TChunktRNS final : public ChunkKind<TChunktRNS> {
 public:
  static constexpr std::string_view kClassName = "TChunktRNS";
  using ChunkKind::ChunkKind;

  void CopyFrom(const TChunk& source) override;
  bool ReadChunk(platform::TStream& stream, const ChunkName& type, int32_t length) override;
  bool WriteChunk(platform::TStream& stream) override;

  // Makes the chunk describe one transparent colour for the header's colour type.
  void SetKeyColour(platform::COLORREF colour);
  // The colour the transparent pixels show (gamma-corrected, the high bytes of 16-bit
  // samples), or 0 where there is none.
  platform::COLORREF GetKeyColour() const;
  // Whether the greyscale or truecolour key is a sample the image's bit depth can hold:
  // pixels never equal a key beyond it.
  bool KeyInRange() const;
  // The buffer value of the greyscale pixels that equal the key (the high byte of a 16-bit
  // key, five times a 2-bit one).
  uint8_t GreyKeyIndex() const;
  // Makes the chunk hold the alphas of palette entries 0 to count - 1, cut after the last
  // entry that is not opaque (no byte at all when every entry is).
  void SetPaletteAlphas(const uint8_t* alphas, int count);

  bool IsColourKey = false;
  // By colour type: alpha per palette entry (3), a 16-bit grey sample (0), or 16-bit red,
  // green and blue samples (2), big-endian as in the file.
  std::array<uint8_t, 256> TransparencyData{};
};

}  // namespace png
