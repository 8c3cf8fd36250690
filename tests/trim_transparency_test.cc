// A trim takes the border and nothing else: every kept pixel of a PNG file keeps its colour
// and its opacity, as libpng shows them, and the file keeps a kind of transparency that says
// so. Inputs are composed from raw scanlines; outputs are read by libpng.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/encoder_test_support.h"
#include "tests/support/framed_picture.h"
#include "tests/support/png_test_support.h"
#include "tests/support/program_runner.h"

namespace tests {
namespace {

constexpr uint32_t kWidth = 25;
constexpr uint32_t kHeight = 17;
constexpr Frame kFrame{2, 3, 4, 1};

// Alphas of the palette entries that a tRNS chunk lists: three quarters of them, the frame's
// entry 0 transparent, the others spread over every opacity.
Bytes PaletteAlphas(size_t entries) {
  Bytes alphas(std::max<size_t>(1, entries * 3 / 4));
  for (size_t i = 0; i < alphas.size(); ++i)
    alphas[i] = static_cast<uint8_t>(i == 0 ? 0 : i * 97 % 256);
  return alphas;
}

// Gives the picture a key colour that some of its inner pixels have, and returns the tRNS
// data. At 16 bits every pixel that shares the key's high bytes is made equal to the key, so
// that the 8-bit file a trim writes cannot tell apart what the original did.
Bytes AddKey(Picture& picture) {
  const int channels = picture.Channels();
  const bool wide = picture.format.bit_depth == 16;
  std::vector<uint16_t> key;
  for (int c = 0; c < channels; ++c) {
    if (wide) {
      key.push_back(static_cast<uint16_t>(0x1155 + 0x1111 * c));
    } else {
      key.push_back(static_cast<uint16_t>(channels == 1 ? (picture.format.bit_depth == 1 ? 0 : 1)
                                                        : 11 * (c + 1)));
    }
  }
  for (uint32_t y = kFrame.top; y < picture.height - kFrame.bottom; ++y) {
    for (uint32_t x = kFrame.left; x < picture.width - kFrame.right; ++x) {
      uint16_t* pixel = &picture.samples[y][x * channels];
      bool shares_high_bytes = wide;
      for (int c = 0; c < channels; ++c)
        shares_high_bytes = shares_high_bytes && (pixel[c] >> 8) == (key[c] >> 8);
      if ((x * 7 + y * 3) % 11 == 0 || shares_high_bytes) std::copy(key.begin(), key.end(), pixel);
    }
  }
  Bytes data;
  for (const uint16_t sample : key) {
    data.push_back(static_cast<uint8_t>(sample >> 8));
    data.push_back(static_cast<uint8_t>(sample));
  }
  return data;
}

// Every pixel of the trimmed image shows what the original showed at the same place inside
// the box: the same opacity, and the same colour unless fully transparent.
void ExpectSameInsideBox(const DecodedPng& original, const DecodedPng& trimmed, uint32_t left,
                         uint32_t top) {
  for (uint32_t y = 0; y < trimmed.height; ++y) {
    for (uint32_t x = 0; x < trimmed.width; ++x) {
      const uint8_t* was = &original.rows[y + top][4 * (x + left)];
      const uint8_t* is = &trimmed.rows[y][4 * x];
      ASSERT_EQ(is[3], was[3]) << "alpha at " << x << ", " << y;
      if (was[3] == 0) continue;
      ASSERT_EQ(Bytes(is, is + 3), Bytes(was, was + 3)) << "colour at " << x << ", " << y;
    }
  }
}

struct Case {
  std::string path;
  Picture picture;
  bool interlaced;
  Bytes transparency;  // the tRNS data, or empty
  Bytes original;
};

class TrimTransparencyTest : public TemporaryFolderTest {};

TEST_F(TrimTransparencyTest, KeepsEveryKeptPixelsOpacityAndColour) {
  constexpr Format kAlphaFormats[] = {{4, 8}, {4, 16}, {6, 8}, {6, 16}};
  constexpr Format kTrnsFormats[] = {{0, 1},  {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8},
                                     {2, 16}, {3, 1}, {3, 2}, {3, 4}, {3, 8}};
  std::vector<Case> cases;
  const auto add = [&](Format format, bool interlaced, bool with_trns) {
    Case c{PathOf("type" + std::to_string(format.colour_type) + "-" +
                  std::to_string(format.bit_depth) + (interlaced ? "-adam7" : "") +
                  (with_trns ? "-trns" : "") + ".png"),
           FramedPicture(format, kWidth, kHeight, kFrame),
           interlaced,
           {},
           {}};
    if (with_trns) {
      c.transparency =
          format.colour_type == 3 ? PaletteAlphas(c.picture.palette.size()) : AddKey(c.picture);
    }
    const Bytes trns = c.transparency.empty() ? Bytes{} : ChunkBytes("tRNS", c.transparency);
    c.original = PngOf(c.picture, interlaced, {}, trns).Iend().Data();
    WriteBytes(c.path, c.original);
    cases.push_back(std::move(c));
  };
  for (const bool interlaced : {false, true}) {
    for (const Format& format : kAlphaFormats)
      add(format, interlaced, false);
    for (const Format& format : kTrnsFormats) {
      add(format, interlaced, false);
      add(format, interlaced, true);
    }
  }
  std::vector<std::string> paths;
  for (const Case& c : cases)
    paths.push_back(c.path);

  const RunResult result = RunTrim(paths);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Bytes file = FileBytes(c.path);
    EXPECT_EQ(PngcheckComplaint(file), "");
    const DecodedPng original = DecodeWithLibpng(c.original, true);
    const DecodedPng trimmed = DecodeWithLibpng(file, true);
    ASSERT_EQ(original.error, "");
    ASSERT_EQ(trimmed.error, "");
    ASSERT_EQ(trimmed.width, kWidth - kFrame.left - kFrame.right);
    ASSERT_EQ(trimmed.height, kHeight - kFrame.top - kFrame.bottom);
    ExpectSameInsideBox(original, trimmed, kFrame.left, kFrame.top);

    // The kind of transparency that holds it, and no more.
    const uint8_t colour_type = c.picture.format.colour_type;
    const std::optional<Bytes> trns = ChunkDataOf(file, "tRNS");
    if (colour_type == 4 || colour_type == 6) {
      EXPECT_EQ(trimmed.colour_type, 6);
      EXPECT_EQ(trimmed.bit_depth, 8);
      EXPECT_FALSE(trns.has_value());
    } else if (c.transparency.empty()) {
      EXPECT_FALSE(trns.has_value());
    } else if (colour_type == 2) {
      EXPECT_EQ(trimmed.colour_type, 2);
      ASSERT_TRUE(trns.has_value());
      EXPECT_EQ(trns->size(), 6u);
    } else if (colour_type == 0) {
      EXPECT_EQ(trimmed.colour_type, 3);
      EXPECT_TRUE(trns.has_value());
    } else {
      // The same palette entries with the same alphas.
      const DecodedPng indexed = DecodeWithLibpng(file);
      EXPECT_EQ(indexed.colour_type, 3);
      const Bytes palette = PaletteData(c.picture);
      ASSERT_GE(indexed.palette_rgb.size(), palette.size());
      EXPECT_EQ(Bytes(indexed.palette_rgb.begin(), indexed.palette_rgb.begin() + palette.size()),
                palette);
      ASSERT_TRUE(trns.has_value());
      Bytes alphas = *trns;
      alphas.resize(c.picture.palette.size(), 255);
      Bytes expected = c.transparency;
      expected.resize(c.picture.palette.size(), 255);
      EXPECT_EQ(alphas, expected);
    }
  }
}

// The sample sticker is a round shape in the alpha channel of a square: it stays round.
TEST_F(TrimTransparencyTest, SampleStickerKeepsItsShape) {
  const Bytes original = FileBytes(std::string(TRIM_SOURCE_DIR) + "/examples/sticker_rgba.png");
  const std::string path = PathOf("sticker_rgba.png");
  WriteBytes(path, original);

  const RunResult result = RunTrim({path});
  EXPECT_EQ(result.status, 0);
  const DecodedPng before = DecodeWithLibpng(original, true);
  const DecodedPng after = DecodeWithLibpng(FileBytes(path), true);
  ASSERT_EQ(before.error, "");
  ASSERT_EQ(after.error, "");
  ASSERT_LT(after.width, before.width);
  // Where the box lay: the one offset at which the trimmed image shows what the original did.
  bool found = false;
  for (uint32_t top = 0; !found && top + after.height <= before.height; ++top) {
    for (uint32_t left = 0; !found && left + after.width <= before.width; ++left) {
      found = true;
      for (uint32_t y = 0; found && y < after.height; ++y) {
        found = std::equal(after.rows[y].begin(), after.rows[y].end(),
                           before.rows[y + top].begin() + 4 * left);
      }
    }
  }
  EXPECT_TRUE(found) << "no place in the original shows the trimmed sticker, alpha included";
  size_t transparent = 0;
  for (const Bytes& row : after.rows) {
    for (size_t x = 3; x < row.size(); x += 4)
      transparent += row[x] < 255;
  }
  EXPECT_GT(transparent, after.width * after.height / 10) << "the round shape's corners";
}

}  // namespace
}  // namespace tests
