// The before_after program of the demo: the picture it composes of pairs of images, and its
// errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi_types.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/png_builder.h"
#include "tests/support/png_test_support.h"
#include "tests/support/program_runner.h"

namespace {

using platform::COLORREF;
using platform::RGB;
using tests::Bytes;
using tests::FileBytes;
using tests::RunResult;

// The layout the program states: a margin of 16 between everything, a column of 24 for the
// row numbers, every pixel drawn 2 x 2, squares of 4 image pixels on the checkerboard.
constexpr int kGap = 16;
constexpr int kLabelWidth = 24;
constexpr int kScale = 2;
constexpr COLORREF kBackground = RGB(0x3C, 0x44, 0x50);
constexpr COLORREF kLabel = RGB(0xF0, 0xF0, 0xF0);
constexpr COLORREF kLightSquare = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kDarkSquare = RGB(0xC8, 0xC8, 0xC8);
constexpr COLORREF kRed = RGB(0xFF, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 0xFF);
constexpr COLORREF kBmpColour = RGB(10, 20, 30);

// 6 x 5, truecolour with alpha: red, but blue at the bottom right and transparent along the
// top row's first five pixels.
Bytes StickerPng() {
  Bytes raw;
  for (int y = 0; y < 5; ++y) {
    raw.push_back(0);
    for (int x = 0; x < 6; ++x) {
      const bool blue = x == 5 && y == 4;
      const uint8_t alpha = y == 0 && x < 5 ? 0 : 255;
      raw.insert(raw.end(), {static_cast<uint8_t>(blue ? 0 : 255), 0,
                             static_cast<uint8_t>(blue ? 255 : 0), alpha});
    }
  }
  tests::PngBuilder builder;
  builder.Ihdr(6, 5, 8, 6);
  return builder.Idat(raw).Iend().Data();
}

// 3 x 2, 24 bits, of one colour.
Bytes PlainBmp() {
  tests::BmpFixture fixture;
  fixture.width = 3;
  fixture.height = 2;
  fixture.pixels =
      tests::PackRows(24, {{0x0A141E, 0x0A141E, 0x0A141E}, {0x0A141E, 0x0A141E, 0x0A141E}});
  return tests::BuildBmp(fixture);
}

class BeforeAfterTest : public tests::TemporaryFolderTest {
 protected:
  void SetUp() override {
    TemporaryFolderTest::SetUp();
    tests::WriteBytes(PathOf("sticker.png"), StickerPng());
    tests::WriteBytes(PathOf("plain.bmp"), PlainBmp());
  }

  RunResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BEFORE_AFTER_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return tests::RunProgram(argv);
  }
};

// Two rows, numbered: the PNG image before the BMP one, then the other way round. The PNG
// image shows the checkerboard through its transparent pixels, and both are drawn at twice
// their size at the top left of their cells.
TEST_F(BeforeAfterTest, DrawsEachPairOnARowOfItsOwn) {
  const std::string picture = PathOf("picture.png");
  const std::string sticker = PathOf("sticker.png");
  const std::string plain = PathOf("plain.bmp");
  const RunResult result = Run({picture, sticker, plain, plain, sticker});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "  1  " + sticker + "  " + plain + "\n  2  " + plain + "  " + sticker + "\n");

  const auto image = tests::LoadPng(FileBytes(picture));
  // Both columns are as wide as the sticker, both rows as high.
  const int cell_width = kScale * 6;
  const int row_height = kScale * 5;
  ASSERT_EQ(image->Width(), 4 * kGap + kLabelWidth + 2 * cell_width);
  ASSERT_EQ(image->Height(), 3 * kGap + 2 * row_height);
  const int before_left = 2 * kGap + kLabelWidth;
  const int after_left = before_left + cell_width + kGap;
  const int second_top = 2 * kGap + row_height;

  struct Expected {
    const char* what;
    int x, y;
    COLORREF colour;
  };
  const Expected expected[] = {
      {"margin", 0, 0, kBackground},
      {"number 1, top of its stem", kGap + kLabelWidth - 12 + 3, kGap, kLabel},
      {"number 1, left of its stem", kGap + kLabelWidth - 12, kGap, kBackground},
      {"sticker's first pixel, transparent on a light square", before_left + 1, kGap + 1,
       kLightSquare},
      {"sticker's fifth pixel, transparent on a dark square", before_left + 2 * 4, kGap,
       kDarkSquare},
      {"sticker's sixth pixel, opaque", before_left + 2 * 5, kGap, kRed},
      {"sticker's bottom right pixel", before_left + 2 * 5 + 1, kGap + 2 * 4 + 1, kBlue},
      {"right of the sticker", before_left + cell_width, kGap, kBackground},
      {"bitmap's top left", after_left, kGap, kBmpColour},
      {"bitmap's bottom right", after_left + 2 * 3 - 1, kGap + 2 * 2 - 1, kBmpColour},
      {"below the bitmap", after_left, kGap + 2 * 2, kBackground},
      {"right of the bitmap", after_left + 2 * 3, kGap, kBackground},
      {"second row's bitmap", before_left, second_top, kBmpColour},
      {"second row's sticker, transparent", after_left, second_top, kLightSquare},
      {"second row's sticker, bottom right", after_left + 2 * 5, second_top + 2 * 4, kBlue},
  };
  for (const Expected& point : expected) {
    EXPECT_EQ(image->GetPixelColour(point.x, point.y), point.colour)
        << point.what << " at " << point.x << ", " << point.y;
  }
}

// Wrong arguments, a missing file and a name of neither kind: a message naming the file, a
// failing status and no picture.
TEST_F(BeforeAfterTest, Errors) {
  const std::string picture = PathOf("picture.png");
  const std::string sticker = PathOf("sticker.png");
  const std::string missing = PathOf("missing.png");
  const std::string text = PathOf("notes.txt");
  tests::WriteBytes(text, {'h', 'i'});
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {{picture}, 2, "usage: before_after "},
      {{picture, sticker}, 2, "usage: before_after "},
      {{picture, sticker, sticker, sticker}, 2, "usage: before_after "},
      {{picture, sticker, missing}, 1, "before_after: " + missing + ": EFOpenError: "},
      {{picture, text, sticker}, 1, "before_after: " + text + ": EInvalidGraphic: "},
  };
  for (const Case& c : cases) {
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments.size() << " arguments";
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(picture));
  }
}

}  // namespace
