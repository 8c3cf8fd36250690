// The palette and transparency chunks: the colour table they fill, the transparency kind and
// the key colour, read from files composed here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gdi_types.h"
#include "platform/stream.h"
#include "png/chunk_plte.h"
#include "png/chunk_trns.h"
#include "png/exceptions.h"
#include "png/messages.h"
#include "png/png_object.h"
#include "tests/support/png_builder.h"
#include "tests/support/png_test_support.h"

namespace tests {
namespace {

using platform::RGB;

// One chunk's type and payload, written in list order between header and image data.
struct Extra {
  const char* type;
  Bytes data;
};

// A 2 x 2 image of the colour type and bit depth, all samples 0, with the extra chunks
// between header and image data.
Bytes Image(uint8_t colour_type, uint8_t bit_depth, const std::vector<Extra>& extras) {
  PngBuilder builder;
  builder.Ihdr(2, 2, bit_depth, colour_type);
  for (const Extra& extra : extras)
    builder.Chunk(extra.type, extra.data);
  // Bits in a 2-pixel row are samples per pixel times depth times 2. Colour type 2 at 8 bits gives
  // 3 * 8 * 2 = 48 bits, or 6 bytes, and with the filter byte a row is 7.
  const int bits = (colour_type == 2   ? 3
                    : colour_type == 4 ? 2
                    : colour_type == 6 ? 4
                                       : 1) *
                   bit_depth * 2;
  const size_t row = 1 + static_cast<size_t>((bits + 7) / 8);
  return builder.Idat(Bytes(2 * row, 0)).Iend().Data();
}

Bytes Repeat(size_t count, uint8_t value) {
  return Bytes(count, value);
}

TEST(Palette, LengthsAndEntries) {
  // A palette payload must be whole 3-byte entries, 256 at most. 771 bytes (257 entries) and 10
  // bytes both raise the palette error.
  EXPECT_EQ(LoadFailure(Image(3, 8, {{"PLTE", Repeat(771, 1)}})),
            Failure("EPNGInvalidPalette", png::kInvalidPalette));
  EXPECT_EQ(LoadFailure(Image(3, 8, {{"PLTE", Repeat(10, 1)}})),
            Failure("EPNGInvalidPalette", png::kInvalidPalette));

  // An empty payload loads with 0 entries, and then even GetEntry(0) raises kNoSuchPaletteEntry.
  const auto empty = LoadPng(Image(3, 8, {{"PLTE", {}}}));
  const auto* none = empty->Chunks.FirstChunkOfClass<png::TChunkPLTE>();
  EXPECT_EQ(none->EntryCount, 0);
  try {
    none->GetEntry(0);
    ADD_FAILURE() << "entry 0 of an empty palette";
  } catch (const png::EPngError& error) {
    EXPECT_EQ(error.Message(), png::kNoSuchPaletteEntry);
  }

  Bytes entries;
  // Entry i is (i, 7, 255 - i), so entry 200 is red 200, green 7, blue 55 in both the chunk and
  // the colour table.
  for (int i = 0; i < 256; ++i)
    entries.insert(entries.end(), {static_cast<uint8_t>(i), 7, static_cast<uint8_t>(255 - i)});
  const auto full = LoadPng(Image(3, 8, {{"PLTE", entries}}));
  const auto* palette = full->Chunks.FirstChunkOfClass<png::TChunkPLTE>();
  EXPECT_EQ(palette->EntryCount, 256);
  // Blue in the low byte, red in bits 16 to 23.
  EXPECT_EQ(palette->GetEntry(200), 0x00C80737u);
  const platform::RGBQUAD& entry = full->ImageHeader().BufferInfo.bmiColors[200];
  EXPECT_EQ(entry.rgbRed, 200);
  EXPECT_EQ(entry.rgbGreen, 7);
  EXPECT_EQ(entry.rgbBlue, 55);
}

TEST(Palette, GammaCorrectsOnLoadAndIsUndoneOnSave) {
  // gAMA 100000 decodes 128 to 186, 64 to 136 and 254 to 255 in the colour table, the same values
  // the gamma test expects. The written chunk's data starts 8 bytes in, after length and type.
  const auto image = LoadPng(Image(3, 8, {{"gAMA", Be32(100000)}, {"PLTE", {128, 64, 254}}}));
  const platform::RGBQUAD& entry = image->ImageHeader().BufferInfo.bmiColors[0];
  EXPECT_EQ(entry.rgbRed, 186);
  EXPECT_EQ(entry.rgbGreen, 136);
  EXPECT_EQ(entry.rgbBlue, 255);

  platform::TMemoryStream out;
  image->Chunks.FirstChunkOfClass<png::TChunkPLTE>()->WriteChunk(out);
  // 254 and 255 both decode to 255, and 255 wins the way back.
  EXPECT_EQ(Bytes(out.Bytes().begin() + 8, out.Bytes().begin() + 11), (Bytes{128, 64, 255}));
}

TEST(Transparency, OverlongChunkIsRefusedAfterItsCrcTest) {
  // 257 transparency bytes is more than 256 entries. With a sound CRC the load raises the palette
  // error, with a damaged one the CRC error, so the CRC is tested before the length.
  PngBuilder sound;
  sound.Ihdr(2, 2, 8, 3).Chunk("tRNS", Repeat(257, 0));
  EXPECT_EQ(LoadFailure(sound.Data()), Failure("EPNGInvalidPalette", png::kInvalidPalette));
  PngBuilder damaged;
  damaged.Ihdr(2, 2, 8, 3).BadCrcChunk("tRNS", Repeat(257, 0));
  EXPECT_EQ(LoadFailure(damaged.Data()), Failure("EPngInvalidCRC", png::kInvalidCrc));
}

struct KindCase {
  const char* name;
  uint8_t colour_type;
  std::optional<Bytes> transparency;
  png::TransparencyKind kind;
};

TEST(Transparency, KindFollowsColourTypeAndChunk) {
  using Kind = png::TransparencyKind;
  // In these cases an indexed image is ColourKey with exactly one entry below 255, and Alpha with
  // two such entries or none. Without the chunk it is Opaque. Grey and truecolour with a chunk are
  // ColourKey. Types 4 and 6 are Alpha even with a chunk. GetTransparent is true for every kind
  // but Opaque.
  const KindCase cases[] = {
      {"IndexedOnePartlyTransparent", 3, Bytes{255, 128, 255}, Kind::ColourKey},
      {"IndexedTwoNotOpaque", 3, Bytes{128, 0}, Kind::Alpha},
      {"IndexedAllOpaque", 3, Bytes{255, 255}, Kind::Alpha},
      {"IndexedWithoutChunk", 3, std::nullopt, Kind::Opaque},
      {"GreyOneByte", 0, Bytes{7}, Kind::ColourKey},
      {"GreyWithoutChunk", 0, std::nullopt, Kind::Opaque},
      {"Truecolour", 2, Bytes(6, 0), Kind::ColourKey},
      {"GreyAlphaWithoutChunk", 4, std::nullopt, Kind::Alpha},
      {"GreyAlphaWithChunk", 4, Bytes{0, 1}, Kind::Alpha},
      {"TruecolourAlpha", 6, std::nullopt, Kind::Alpha},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Extra> extras;
    if (c.transparency) extras.push_back({"tRNS", *c.transparency});
    const auto image = LoadPng(Image(c.colour_type, 8, extras));
    EXPECT_EQ(image->GetTransparencyKind(), c.kind);
    EXPECT_EQ(image->GetTransparent(), c.kind != Kind::Opaque);
  }
}

struct KeyCase {
  const char* name;
  uint8_t colour_type;
  uint8_t bit_depth;
  std::vector<Extra> extras;
  platform::COLORREF key;
};

TEST(Transparency, KeyColour) {
  const Bytes palette = {1, 2, 3, 4, 5, 6, 70, 80, 90};
  // An indexed key is the palette colour of the first entry whose alpha is 0, entry 2 here. It is
  // 0 when entries are only partly transparent or there is no palette. A grey key reads at its
  // 8-bit level: 2 at 2 bits is 2 * 85 = 170, and 1 at 1 bit is 255. 8-bit keys take each sample's
  // low byte through the decode table, so 128 becomes 186.
  const KeyCase cases[] = {
      {"IndexedFirstFullyTransparentEntry",
       3,
       8,
       {{"PLTE", palette}, {"tRNS", {255, 128, 0, 0}}},
       RGB(70, 80, 90)},
      {"IndexedPartlyTransparentOnly", 3, 8, {{"PLTE", palette}, {"tRNS", {255, 128}}}, 0},
      {"IndexedWithoutPalette", 3, 8, {{"tRNS", {0}}}, 0},
      {"Grey8", 0, 8, {{"tRNS", {0x00, 0x80}}}, RGB(128, 128, 128)},
      // 16-bit pixels show the high-order byte of their samples, and so does the key.
      {"Grey16", 0, 16, {{"tRNS", {0x80, 0x01}}}, RGB(0x80, 0x80, 0x80)},
      {"Grey2", 0, 2, {{"tRNS", {0x00, 0x02}}}, RGB(170, 170, 170)},
      {"Grey1", 0, 1, {{"tRNS", {0x00, 0x01}}}, RGB(255, 255, 255)},
      {"Grey8ThroughGamma",
       0,
       8,
       {{"gAMA", Be32(100000)}, {"tRNS", {0x00, 0x80}}},
       RGB(186, 186, 186)},
      {"Truecolour8",
       2,
       8,
       {{"tRNS", {0x00, 0x12, 0x00, 0x34, 0x00, 0x56}}},
       RGB(0x12, 0x34, 0x56)},
      {"Truecolour16HighBytes",
       2,
       16,
       {{"tRNS", {0xAA, 0x12, 0xBB, 0x34, 0xCC, 0x56}}},
       RGB(0xAA, 0xBB, 0xCC)},
      {"Truecolour8ThroughGamma",
       2,
       8,
       {{"gAMA", Be32(100000)}, {"tRNS", {0x00, 0x80, 0x00, 0x80, 0x00, 0x80}}},
       RGB(186, 186, 186)},
      {"WithoutChunk", 2, 8, {}, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadPng(Image(c.colour_type, c.bit_depth, c.extras))->GetKeyColour(), c.key);
  }
}

struct SetKeyCase {
  const char* name;
  uint8_t colour_type;
  std::vector<Extra> extras;
  platform::COLORREF colour;
  Bytes data;
};

TEST(Transparency, SetKeyColour) {
  // Eight entries of 200, 200, 200, except entry 5 at bytes 15 to 17, which is 10, 20, 30.
  Bytes eight_entries(24, 200);
  eight_entries[15] = 10;
  eight_entries[16] = 20;
  eight_entries[17] = 30;
  // For an indexed key found at entry i, the data is i bytes of 255 followed by 0, so entry 5
  // gives six bytes. A colour found nowhere gives the single byte 0. Truecolour writes each
  // channel as two bytes with a zero high byte, and grey writes only the red value.
  const SetKeyCase cases[] = {
      {"IndexedFoundAtEntry5",
       3,
       {{"PLTE", eight_entries}},
       RGB(10, 20, 30),
       {255, 255, 255, 255, 255, 0}},
      {"IndexedFoundNowhere", 3, {{"PLTE", eight_entries}}, RGB(1, 2, 3), {0}},
      // The cleared table beyond the palette's two entries holds black.
      {"IndexedBlackBeyondThePalette",
       3,
       {{"PLTE", {9, 9, 9, 8, 8, 8}}},
       RGB(0, 0, 0),
       {255, 255, 0}},
      {"Truecolour", 2, {}, RGB(0x12, 0x34, 0x56), {0x00, 0x12, 0x00, 0x34, 0x00, 0x56}},
      {"GreyTakesRed", 0, {}, RGB(0x40, 1, 2), {0x00, 0x40}},
  };
  for (const SetKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = LoadPng(Image(c.colour_type, 8, c.extras));
    png::TChunktRNS chunk(image.get());
    chunk.SetKeyColour(c.colour);
    EXPECT_TRUE(chunk.IsColourKey);
    ASSERT_EQ(static_cast<size_t>(chunk.PayloadSize), c.data.size());
    EXPECT_EQ(Bytes(chunk.TransparencyData.begin(), chunk.TransparencyData.begin() + c.data.size()),
              c.data);
    // Only truecolour checks the round trip: GetKeyColour on the new chunk returns the colour set.
    if (c.colour_type == 2) {
      EXPECT_EQ(chunk.GetKeyColour(), c.colour);
    }
  }
}

}  // namespace
}  // namespace tests
