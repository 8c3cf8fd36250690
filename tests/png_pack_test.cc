// Scanline packing: each routine's sample layout, the encode table where it applies, and the
// Adam7 column walk.
#include <gtest/gtest.h>

#include <string>

#include "png/adam7.h"
#include "png/chunk_idat.h"
#include "png/pack.h"
#include "png/row_geometry.h"
#include "tests/support/encoder_test_support.h"

namespace tests {
namespace {

// Marks a case that packs a whole row with packing.row instead of one Adam7 pass.
constexpr int kPlain = -1;

struct PackCase {
  const char* name;
  uint8_t colour_type;
  uint8_t bit_depth;
  int32_t width;
  int pass;  // kPlain or 0 to 6
  // Pixels in buffer order, colour pixels being blue, green, red. So Rgb8's 10, 20, 30 comes out
  // mapped and reversed as 255 - 30, 255 - 20, 255 - 10 = 225, 235, 245. Alpha holds one byte per
  // pixel.
  Bytes source;
  Bytes alpha;
  // The scanline without its filter byte. In these cases, 16-bit samples are the source byte
  // followed by 0. Only colour samples go through the encode table; alpha, grey and index bytes
  // never do, nor do RgbAlpha16's colours in a pass.
  Bytes expected;
};

// Every case runs with the encode table v -> 255 - v, so mapped and unmapped bytes differ.
const PackCase kPackCases[] = {
    {"Rgb8", 2, 8, 1, kPlain, {10, 20, 30}, {}, {225, 235, 245}},
    {"Rgb8Pass", 2, 8, 3, 5, {1, 1, 1, 10, 20, 30, 1, 1, 1}, {}, {225, 235, 245}},
    {"Rgb16", 2, 16, 1, kPlain, {10, 20, 30}, {}, {225, 0, 235, 0, 245, 0}},
    {"RgbAlpha8", 6, 8, 1, kPlain, {10, 20, 30}, {40}, {225, 235, 245, 40}},
    {"RgbAlpha16", 6, 16, 1, kPlain, {10, 20, 30}, {40}, {225, 0, 235, 0, 245, 0, 40, 0}},
    {"RgbAlpha16PassUnmapped", 6, 16, 1, 0, {10, 20, 30}, {40}, {30, 0, 20, 0, 10, 0, 40, 0}},
    {"Grey16", 0, 16, 1, kPlain, {171}, {}, {171, 0}},
    {"Indexed16Pass", 3, 16, 3, 3, {4, 5, 6}, {}, {6, 0}},
    {"GreyAlpha8", 4, 8, 2, kPlain, {3, 5}, {200, 100}, {3, 200, 5, 100}},
    {"GreyAlpha16", 4, 16, 1, kPlain, {3}, {200}, {3, 0, 200, 0}},
    {"GreyAlpha8Pass", 4, 8, 4, 5, {1, 3, 1, 5}, {9, 200, 9, 100}, {3, 200, 5, 100}},
    {"Indexed1CopiesSpareBits", 3, 1, 10, kPlain, {0xB3, 0xFF}, {}, {0xB3, 0xFF}},
    {"Indexed1Pass0", 3, 1, 10, 0, {0xB3, 0xFF}, {}, {0xC0}},
    {"Indexed1Pass6ClearsSpareBits", 3, 1, 10, 6, {0xB3, 0xFF}, {}, {0xB3, 0xC0}},
    {"Indexed4OddPass", 3, 4, 5, 4, {0x12, 0x34, 0x5F}, {}, {0x13, 0x50}},
    {"Grey4Pass", 0, 4, 5, 6, {0x12, 0x34, 0x5F}, {}, {0x12, 0x34, 0x50}},
    {"Indexed8Pass5", 3, 8, 4, 5, {9, 8, 7, 6}, {}, {8, 6}},
};

class Packing : public testing::TestWithParam<PackCase> {};

// Pass cases pick columns: pass 5 takes odd columns, so Indexed8Pass5 keeps 8 and 6. Pass 4 takes
// even columns, so 4-bit pixels 1 to 5 give 1, 3, 5 as 0x13, 0x50. Pass 0 takes columns 0 and 8.
TEST_P(Packing, WritesTheScanline) {
  const PackCase& c = GetParam();
  auto image = MakeImage(c.colour_type, c.bit_depth, static_cast<uint32_t>(c.width), 1);
  for (int i = 0; i < 256; ++i)
    image->EncodeGammaTable[i] = static_cast<uint8_t>(255 - i);
  png::TChunkIDAT chunk(image.get());
  chunk.HeaderChunk = &image->ImageHeader();
  chunk.PixelWidth = c.width;
  // Adam7PassWidth gives the pass's column count; width 3 in pass 5 gives one column, column 1.
  const int32_t pixels = c.pass == kPlain ? c.width : png::Adam7PassWidth(c.pass, c.width);
  chunk.RowSize = png::ScanlineSize(pixels, c.colour_type, c.bit_depth);
  // The case's expected length must match what ScanlineSize gives for that many pixels.
  ASSERT_EQ(static_cast<size_t>(chunk.RowSize), c.expected.size());

  const png::Packing packing = png::ChoosePacking(c.colour_type, c.bit_depth);
  // The 0xEE fill shows any byte the routine leaves unwritten.
  Bytes scanline(c.expected.size(), 0xEE);
  if (c.pass == kPlain) {
    packing.row(chunk, c.source.data(), c.alpha.data(), scanline.data());
  } else {
    packing.pass(chunk, static_cast<uint8_t>(c.pass), c.source.data(), c.alpha.data(),
                 scanline.data());
  }
  EXPECT_EQ(scanline, c.expected);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Routines, Packing, testing::ValuesIn(kPackCases),
                         [](const testing::TestParamInfo<PackCase>& info) {
                           return std::string(info.param.name);
                         });

// With identity gamma tables the colour rows are packed many pixels at a step where the
// processor allows; at every width, the vector steps and the column walk after them give
// the samples in PNG order.
TEST(PackingFastPath, IdentityTableRowsOfEveryWidth) {
  // Colour types 2 and 6 at 8 bits, at widths 1 to 40, so every remainder after whole vector steps
  // is reached.
  for (const uint8_t colour_type : {2, 6}) {
    for (int32_t width = 1; width <= 40; ++width) {
      SCOPED_TRACE(testing::Message() << "colour type " << int{colour_type} << ", width " << width);
      auto image = MakeImage(colour_type, 8, static_cast<uint32_t>(width), 1);
      png::TChunkIDAT chunk(image.get());
      chunk.HeaderChunk = &image->ImageHeader();
      chunk.PixelWidth = width;
      chunk.RowSize = png::ScanlineSize(width, colour_type, 8);
      // GammaIsIdentity is set by hand, since the image's tables are not filled with the identity
      // here.
      chunk.GammaIsIdentity = true;
      Bytes source(3 * static_cast<size_t>(width));
      Bytes alpha(static_cast<size_t>(width));
      Bytes expected;
      for (int32_t x = 0; x < width; ++x) {
        for (int i = 0; i < 3; ++i)
          source[3 * x + i] = static_cast<uint8_t>(7 * x + 50 * i + 1);
        alpha[x] = static_cast<uint8_t>(200 - x);
        expected.insert(expected.end(), {source[3 * x + 2], source[3 * x + 1], source[3 * x]});
        if (colour_type == 6) expected.push_back(alpha[x]);
      }
      // 16 spare bytes leave room past the row, and only the row's own bytes are compared.
      Bytes scanline(expected.size() + 16, 0xEE);
      png::ChoosePacking(colour_type, 8).row(chunk, source.data(), alpha.data(), scanline.data());
      EXPECT_EQ(Bytes(scanline.begin(), scanline.begin() + static_cast<long>(expected.size())),
                expected);
    }
  }
}

TEST(PackingChoice, OnlyStandardFamiliesHaveRoutines) {
  // Routines exist for grey and indexed at 1, 4 and 8 bits, for colour types 0, 2, 3, 4 and 6 at
  // 16 bits, and for 2, 4 and 6 at 8 bits. Types 1, 5 and 7 and other depths get none. A pass
  // routine exists exactly when a row routine does.
  for (int colour_type = 0; colour_type < 8; ++colour_type) {
    for (int bit_depth = 0; bit_depth <= 16; ++bit_depth) {
      const bool grey_or_indexed = (colour_type == 0 || colour_type == 3) &&
                                   (bit_depth == 1 || bit_depth == 4 || bit_depth == 8);
      const bool other =
          (colour_type != 1 && colour_type != 5 && colour_type != 7) &&
          (bit_depth == 16 || (colour_type != 0 && colour_type != 3 && bit_depth == 8));
      const png::Packing packing =
          png::ChoosePacking(static_cast<uint8_t>(colour_type), static_cast<uint8_t>(bit_depth));
      EXPECT_EQ(packing.row != nullptr, grey_or_indexed || other)
          << colour_type << "/" << bit_depth;
      EXPECT_EQ(packing.pass != nullptr, packing.row != nullptr);
    }
  }
}

}  // namespace
}  // namespace tests
