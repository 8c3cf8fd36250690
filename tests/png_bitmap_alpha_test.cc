// Opacity across the conversion between a PNG image and a platform bitmap: alpha channels as
// the fourth byte of 32-bit pixels, palette and grey-key alphas in the colour table's reserved
// bytes, colour keys as the bitmap's transparent colour; and back again.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "png/chunk_trns.h"
#include "png/png_object.h"
#include "tests/support/png_builder.h"
#include "tests/support/png_memory_image.h"
#include "tests/support/png_test_support.h"

namespace tests {
namespace {

using platform::RGB;
using platform::TBitmap;
using png::TChunktRNS;
using png::TPNGObject;

std::vector<uint8_t> ReservedBytes(const TBitmap& bitmap) {
  std::vector<uint8_t> alphas;
  for (const platform::RGBQUAD& entry : bitmap.ColourTable())
    alphas.push_back(entry.rgbReserved);
  return alphas;
}

// Opaque everywhere but at the given entries.
std::vector<uint8_t> Alphas(size_t count, std::vector<std::pair<size_t, uint8_t>> set) {
  std::vector<uint8_t> alphas(count, 255);
  for (const auto& [index, alpha] : set)
    alphas[index] = alpha;
  return alphas;
}

// Grey with alpha below 8 bits is no PNG; such a header has 1-bit rows, far shorter than a
// byte per pixel, and converts without its alpha rather than reading past them.
TEST(PngBitmapAlpha, HeaderPngRefusesConvertsWithoutItsAlpha) {
  TPNGObject image;
  AddHeader(image, 40, 2, 1, 4);
  TBitmap bitmap;
  bitmap.Assign(image);
  EXPECT_EQ(bitmap.Width(), 40);
  EXPECT_EQ(bitmap.AlphaFormat(), platform::afIgnored);
}

TEST(PngBitmapAlpha, AlphaChannelsBecomeTheFourthByteAndComeBack) {
  for (const uint8_t colour_type : {uint8_t{4}, uint8_t{6}}) {
    SCOPED_TRACE(int{colour_type});
    TPNGObject image;
    png::TChunkIHDR& header = AddHeader(image, 3, 2, 8, colour_type);
    const platform::COLORREF colours[] = {RGB(10, 20, 30), RGB(200, 100, 0), RGB(0, 0, 255),
                                          RGB(7, 7, 7),    RGB(90, 90, 90),  RGB(255, 255, 255)};
    const uint8_t alphas[] = {0, 1, 128, 254, 255, 77};
    for (uint32_t i = 0; i < 6; ++i) {
      if (colour_type == 6) {
        PutColour(header, i % 3, i / 3, colours[i]);
      } else {
        PutIndex(header, i % 3, i / 3, platform::GetRValue(colours[i]));
      }
      PutAlpha(header, i % 3, i / 3, alphas[i]);
    }
    TBitmap bitmap;
    bitmap.Assign(image);
    EXPECT_EQ(bitmap.PixelFormat(), platform::pf32bit);
    EXPECT_EQ(bitmap.AlphaFormat(), platform::afDefined);
    EXPECT_FALSE(bitmap.Transparent());
    for (int i = 0; i < 6; ++i) {
      const uint8_t* pixel = bitmap.ScanLine(i / 3) + 4 * (i % 3);
      const platform::COLORREF shown =
          colour_type == 6 ? colours[i]
                           : RGB(platform::GetRValue(colours[i]), platform::GetRValue(colours[i]),
                                 platform::GetRValue(colours[i]));
      EXPECT_EQ(RGB(pixel[2], pixel[1], pixel[0]), shown) << i;
      EXPECT_EQ(pixel[3], alphas[i]) << i;
    }

    TPNGObject back;
    back.Assign(bitmap);
    const png::TChunkIHDR& result = back.ImageHeader();
    EXPECT_EQ(result.ColourType, 6);
    EXPECT_EQ(result.BitDepth, 8);
    EXPECT_EQ(ChunkTypesIn(back), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(back.GetPixelColour(i % 3, i / 3), bitmap.Canvas().Pixels(i % 3, i / 3) & 0xFFFFFFu)
          << i;
      EXPECT_EQ(result.AlphaBuffer.get()[i], alphas[i]) << i;
    }
  }
}

// A bitmap whose alpha is not defined converts as it always has: truecolour without alpha
// from 24 and 32 bits, the fourth byte dropped, and a transparent one gains a colour key.
TEST(PngBitmapAlpha, BitmapsWithoutAlphaKeepTheirConversions) {
  for (const platform::TPixelFormat format : {platform::pf24bit, platform::pf32bit}) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetWidth(2);
    bitmap.SetHeight(1);
    bitmap.Canvas().SetPixels(0, 0, RGB(1, 2, 3));
    bitmap.Canvas().SetPixels(1, 0, RGB(4, 5, 6));
    if (format == platform::pf32bit) bitmap.ScanLine(0)[3] = 9;
    TPNGObject image;
    image.Assign(bitmap);
    EXPECT_EQ(image.ImageHeader().ColourType, 2);
    EXPECT_FALSE(image.ImageHeader().AlphaBuffer);
    EXPECT_EQ(ChunkTypesIn(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    bitmap.SetTransparentColor(RGB(4, 5, 6));
    bitmap.SetTransparent(true);
    image.Assign(bitmap);
    EXPECT_EQ(ChunkTypesIn(image), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(image.GetKeyColour(), RGB(4, 5, 6));
  }
}

struct PaletteAlphaCase {
  const char* name;
  std::vector<platform::COLORREF> palette;
  Bytes trns;
  std::vector<uint8_t> table_alphas;  // of the bitmap's 16 entries; empty: alpha not defined
  bool transparent;                   // the bitmap's colour key, as the kind asks
  Bytes saved_trns;                   // empty: no tRNS chunk is saved
};

// Palette alphas travel with the colour table and come back entry for entry, also where
// entries share a colour (a key colour would pick the first of them).
TEST(PngBitmapAlpha, PaletteAlphasRideInTheColourTable) {
  const platform::COLORREF red = RGB(255, 0, 0);
  const platform::COLORREF green = RGB(0, 255, 0);
  const PaletteAlphaCase cases[] = {
      {"alphas", {red, green, red}, {0, 128}, Alphas(16, {{0, 0}, {1, 128}}), false, {0, 128}},
      {"one entry of a shared colour", {red, red}, {255, 0}, Alphas(16, {{1, 0}}), true, {255, 0}},
      {"half transparent alone",
       {red, green},
       {255, 128},
       Alphas(16, {{1, 128}}),
       true,
       {255, 128}},
      {"every entry opaque", {red, green}, {255, 255}, {}, false, {}},
  };
  for (const PaletteAlphaCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPNGObject image;
    png::TChunkIHDR& header = AddHeader(image, 2, 1, 4, 3);
    AddPalette(image, c.palette);
    AddTransparency(image, c.trns);
    PutIndex(header, 0, 0, 0);
    PutIndex(header, 1, 0, 1);
    TBitmap bitmap;
    bitmap.Assign(image);
    EXPECT_EQ(bitmap.PixelFormat(), platform::pf4bit);
    EXPECT_EQ(bitmap.AlphaFormat(),
              c.table_alphas.empty() ? platform::afIgnored : platform::afDefined);
    if (!c.table_alphas.empty()) {
      EXPECT_EQ(ReservedBytes(bitmap), c.table_alphas);
    }
    EXPECT_EQ(bitmap.Transparent(), c.transparent);

    TPNGObject back;
    back.Assign(bitmap);
    const auto* trns = back.Chunks.FirstChunkOfClass<TChunktRNS>();
    if (c.saved_trns.empty()) {
      EXPECT_EQ(trns, nullptr);
      continue;
    }
    ASSERT_NE(trns, nullptr);
    EXPECT_EQ(ChunkTypesIn(back),
              (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(
        Bytes(trns->TransparencyData.begin(), trns->TransparencyData.begin() + trns->PayloadSize),
        c.saved_trns);
    // The colour table of the saved image holds colours only.
    EXPECT_EQ(back.ImageHeader().BufferInfo.bmiColors[0].rgbReserved, 0);
  }
}

struct KeyCase {
  const char* name;
  Bytes file;
  std::vector<std::pair<size_t, uint8_t>> table_alphas;  // empty: alpha not defined
  bool transparent;
  platform::COLORREF key;
};

// A grey key becomes the alpha of the one ramp entry its pixels use; a truecolour key is the
// colour its pixels show; a key no sample can equal makes nothing transparent.
TEST(PngBitmapAlpha, KeysBecomeWhatThePixelsShow) {
  const auto file = [](uint8_t depth, uint8_t colour_type, const Bytes& trns, const Bytes& row) {
    return PngBuilder().Ihdr(1, 1, depth, colour_type).Chunk("tRNS", trns).Idat(row).Iend().Data();
  };
  const KeyCase cases[] = {
      {"grey 8", file(8, 0, {0, 0x80}, {0, 0x80}), {{0x80, 0}}, true, RGB(128, 128, 128)},
      {"grey 16",
       file(16, 0, {0x80, 0x01}, {0, 0x80, 0x01}),
       {{0x80, 0}},
       true,
       RGB(128, 128, 128)},
      {"grey 2", file(2, 0, {0, 2}, {0, 0x80}), {{10, 0}}, true, RGB(170, 170, 170)},
      {"grey 4 beyond the depth", file(4, 0, {0, 0x10}, {0, 0}), {}, false, 0},
      {"truecolour 16",
       file(16, 2, {0xAA, 0x12, 0xBB, 0x34, 0xCC, 0x56}, {0, 1, 2, 3, 4, 5, 6}),
       {},
       true,
       RGB(0xAA, 0xBB, 0xCC)},
      {"truecolour 8 beyond the depth", file(8, 2, {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0}), {}, false, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = LoadPng(c.file);
    TBitmap bitmap;
    bitmap.Assign(*image);
    EXPECT_EQ(bitmap.Transparent(), c.transparent);
    if (c.transparent) {
      EXPECT_EQ(bitmap.TransparentColor(), static_cast<platform::TColor>(c.key));
    }
    EXPECT_EQ(bitmap.AlphaFormat(),
              c.table_alphas.empty() ? platform::afIgnored : platform::afDefined);
    if (!c.table_alphas.empty()) {
      EXPECT_EQ(ReservedBytes(bitmap), Alphas(bitmap.ColourTable().size(), c.table_alphas));
    }
  }
}

}  // namespace
}  // namespace tests
