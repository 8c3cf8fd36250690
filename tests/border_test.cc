// The border rule and the crop, on bitmaps made in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/dib.h"
#include "platform/exception.h"
#include "platform/gdi.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/program_runner.h"
#include "trim/border.h"

namespace trim {

void PrintTo(const ContentBox& box, std::ostream* out) {
  *out << "{left " << box.left << ", top " << box.top << ", right " << box.right << ", bottom "
       << box.bottom << "}";
}

}  // namespace trim

namespace {

using platform::COLORREF;
using platform::RGB;
using platform::RGBQUAD;
using platform::TBitmap;
using platform::TPixelFormat;
using trim::ContentBox;

constexpr RGBQUAD Entry(uint8_t red, uint8_t green, uint8_t blue) {
  return RGBQUAD{blue, green, red, 0};
}

std::unique_ptr<TBitmap> NewBitmap(TPixelFormat format, int width, int height,
                                   std::vector<RGBQUAD> colours = {}) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  if (!colours.empty()) bitmap->SetColourTable(std::move(colours));
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  return bitmap;
}

// A bitmap over a DIB section: bit-field layouts the pixel formats do not name, and rows
// kept bottom-up (positive height).
std::unique_ptr<TBitmap> NewSection(int width, int height, int bits, uint32_t red_mask = 0,
                                    uint32_t green_mask = 0, uint32_t blue_mask = 0) {
  platform::BITMAPINFO info;
  info.bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<uint16_t>(bits);
  info.bmiHeader.biCompression = red_mask != 0 ? platform::BI_BITFIELDS : platform::BI_RGB;
  const uint32_t masks[3] = {red_mask, green_mask, blue_mask};
  std::memcpy(info.bmiColors, masks, sizeof masks);
  void* pixels = nullptr;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetHandle(platform::CreateDIBSection(platform::HDC{}, &info, platform::DIB_RGB_COLORS,
                                               &pixels, nullptr, 0));
  return bitmap;
}

// Raw pixel values of row y: colour-table indices, or packed 16-, 24- or 32-bit words.
void SetRowValues(TBitmap& bitmap, int y, const std::vector<uint32_t>& values) {
  auto row = platform::Dib::Wrap(bitmap.Width(), 1, bitmap.Layout(), true, bitmap.ScanLine(y));
  platform::WritePixelValues(*row, 0, 0, static_cast<int>(values.size()), values.data());
}

std::vector<uint32_t> RowValues(TBitmap& bitmap, int y) {
  std::vector<uint32_t> values(static_cast<size_t>(bitmap.Width()));
  auto row = platform::Dib::Wrap(bitmap.Width(), 1, bitmap.Layout(), true, bitmap.ScanLine(y));
  platform::ReadPixelValues(*row, 0, 0, bitmap.Width(), values.data());
  return values;
}

// A 24-bit picture drawn with letters, one colour per letter; rows[y][x] is pixel (x, y).
std::unique_ptr<TBitmap> Picture(const std::vector<std::string>& rows) {
  const int height = static_cast<int>(rows.size());
  const int width = height > 0 ? static_cast<int>(rows[0].size()) : 0;
  auto bitmap = NewBitmap(platform::pf24bit, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t c = static_cast<uint8_t>(rows[y][x]);
      bitmap->Canvas().SetPixels(x, y, RGB(c, static_cast<uint8_t>(c * 3), 40));
    }
  }
  return bitmap;
}

TEST(RunThresholdTest, IsNineTenthsRoundedDown) {
  const struct {
    int64_t n;
    int64_t threshold;
  } kCases[] = {{0, 0},  {1, 0},  {2, 1},   {3, 2},   {4, 3},    {9, 8},
                {10, 9}, {11, 9}, {19, 17}, {20, 18}, {100, 90}, {2147483647, 1932735282}};
  for (const auto& c : kCases)
    EXPECT_EQ(trim::RunThreshold(c.n), c.threshold) << c.n;
}

// Each line is tried as a row of a one-row picture and as a column of a one-column one.
TEST(LineRuleTest, LongestRunDecides) {
  const struct {
    std::string line;
    bool content;
  } kCases[] = {
      {"a", false},            // one pixel: the threshold is 0
      {"ab", false},           // two pixels: threshold 1, every line is border
      {"abc", true},           // threshold 2, no two neighbours alike
      {"aab", false},          //
      {"aaaaaaaaab", false},   // 10 pixels: a run of 9 reaches the threshold
      {"baaaaaaaaa", false},   // the run that ends the line counts too
      {"aaaaaaaabb", true},    // longest run 8
      {"aaaaaaaaabc", false},  // 11 pixels: threshold 9 as for 10
      {"aaaaaaaabcd", true},
      {"aaaabaaaaa", true},                  // 90 % one colour, split into runs of 4 and 5
      {"ab" + std::string(18, 'a'), false},  // a little noise, then a run of 18 of 20
      {std::string(9, 'a') + "b" + std::string(10, 'a'), true},
      // Long lines, read by columns in strips of rows: the threshold is exact there too.
      {"bc" + std::string(270, 'a') + std::string(28, 'b'), false},
      {"bcb" + std::string(269, 'a') + std::string(28, 'c'), true},
  };
  for (const auto& c : kCases) {
    auto row = Picture({c.line});
    EXPECT_EQ(trim::RowHasContent(*row, 0), c.content) << "row " << c.line;
    std::vector<std::string> column;
    for (const char pixel : c.line)
      column.push_back(std::string(1, pixel));
    auto col = Picture(column);
    EXPECT_EQ(trim::ColumnHasContent(*col, 0), c.content) << "column " << c.line;
  }
}

TEST(LineRuleTest, LinesOutsideTheBitmapAreBorder) {
  auto picture = Picture({"abc", "bca", "cab"});
  EXPECT_FALSE(trim::RowHasContent(*picture, -1));
  EXPECT_FALSE(trim::RowHasContent(*picture, 3));
  EXPECT_FALSE(trim::ColumnHasContent(*picture, 3));
}

// Two palette indices of one colour are one colour: the index is never compared.
TEST(LineRuleTest, ComparesColoursNotPaletteIndices) {
  const RGBQUAD grey = Entry(90, 90, 90);
  auto bitmap = NewBitmap(platform::pf8bit, 10, 1, {Entry(0, 0, 0), grey, grey});
  SetRowValues(*bitmap, 0, {1, 1, 1, 1, 2, 2, 2, 2, 2, 0});
  EXPECT_FALSE(trim::RowHasContent(*bitmap, 0));
}

// One pixel layout of the platform, with the bits of a raw value that do not change its
// colour (alpha, unused bits, channel bits below the top 8), which the random pictures
// set at will.
struct LayoutCase {
  const char* name;
  std::function<std::unique_ptr<TBitmap>(int width, int height)> make;
  uint32_t value_mask;
  uint32_t noise_mask;
};

const std::vector<RGBQUAD> kSmallTable = {Entry(200, 10, 10), Entry(10, 200, 10),
                                          Entry(200, 10, 10), Entry(0, 0, 0), Entry(10, 200, 10)};

std::vector<RGBQUAD> DistinctTable(int size) {
  std::vector<RGBQUAD> table;
  for (int i = 0; i < size; ++i)
    table.push_back(Entry(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7));
  return table;
}

std::vector<LayoutCase> Layouts() {
  using platform::pf15bit, platform::pf16bit, platform::pf1bit, platform::pf24bit,
      platform::pf32bit, platform::pf4bit, platform::pf8bit;
  return {
      {"1 bit",
       [](int w, int h) {
         return NewBitmap(pf1bit, w, h, {Entry(9, 9, 9), Entry(1, 2, 3)});
       },
       0x1, 0},
      // Short tables with repeated colours; indices past the table show black.
      {"4 bit", [](int w, int h) { return NewBitmap(pf4bit, w, h, kSmallTable); }, 0x7, 0},
      {"8 bit", [](int w, int h) { return NewBitmap(pf8bit, w, h, kSmallTable); }, 0x7, 0},
      // Full tables of distinct colours: raw indices compare like colours.
      {"4 bit distinct", [](int w, int h) { return NewBitmap(pf4bit, w, h, DistinctTable(16)); },
       0xF, 0},
      {"8 bit distinct", [](int w, int h) { return NewBitmap(pf8bit, w, h, DistinctTable(256)); },
       0xFF, 0},
      {"5-5-5", [](int w, int h) { return NewBitmap(pf15bit, w, h); }, 0xFFFF, 0x8000},
      {"5-6-5", [](int w, int h) { return NewBitmap(pf16bit, w, h); }, 0xFFFF, 0},
      {"24 bit", [](int w, int h) { return NewBitmap(pf24bit, w, h); }, 0xFFFFFF, 0},
      {"24 bit bottom-up", [](int w, int h) { return NewSection(w, h, 24); }, 0xFFFFFF, 0},
      {"32 bit", [](int w, int h) { return NewBitmap(pf32bit, w, h); }, 0xFFFFFFFF, 0xFF000000},
      {"32 bit red low", [](int w, int h) { return NewSection(w, h, 32, 0xFF, 0xFF00, 0xFF0000); },
       0xFFFFFFFF, 0xFF000000},
      {"32 bit 10-10-10",
       [](int w, int h) { return NewSection(w, h, 32, 0x3FF00000, 0x000FFC00, 0x000003FF); },
       0xFFFFFFFF, 0xC0300C03},
      {"16 bit 4-4-4", [](int w, int h) { return NewSection(w, h, 16, 0x0F00, 0x00F0, 0x000F); },
       0xFFFF, 0xF000},
      {"16 bit gapped masks",
       [](int w, int h) { return NewSection(w, h, 16, 0xA000, 0x0A00, 0x00A0); }, 0xFFFF, 0x5555},
      {"monochrome",
       [](int w, int h) {
         auto bitmap = std::make_unique<TBitmap>();
         bitmap->SetHandle(platform::CreateBitmap(w, h, 1, 1, nullptr));
         return bitmap;
       },
       0x1, 0},
      // The canvas shows both bits of a monochrome bitmap in its two colours.
      {"monochrome in one colour",
       [](int w, int h) {
         auto bitmap = std::make_unique<TBitmap>();
         bitmap->SetHandle(platform::CreateBitmap(w, h, 1, 1, nullptr));
         platform::SetBkColor(bitmap->Canvas().Handle(), RGB(7, 7, 7));
         platform::SetTextColor(bitmap->Canvas().Handle(), RGB(7, 7, 7));
         return bitmap;
       },
       0x1, 0},
  };
}

// Pixel values drawn from three, mostly repeating the left neighbour or the pixel above,
// with random bits that do not count.
void FillRandomly(TBitmap& bitmap, const LayoutCase& layout, std::mt19937& random,
                  bool framed = false) {
  // A frame of the first value, so that the scans pass many border lines first.
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const int left = framed ? static_cast<int>(random() % (width / 2 + 1)) : 0;
  const int right = framed ? static_cast<int>(random() % (width / 2 + 1)) : 0;
  const int top = framed ? static_cast<int>(random() % (height / 2 + 1)) : 0;
  const int bottom = framed ? static_cast<int>(random() % (height / 2 + 1)) : 0;
  std::vector<uint32_t> pool(3);
  for (uint32_t& value : pool)
    value = static_cast<uint32_t>(random()) & layout.value_mask;
  std::vector<size_t> above;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::vector<size_t> picks;
    const bool like_above = !above.empty() && random() % 2 == 0;
    for (int x = 0; x < bitmap.Width(); ++x) {
      size_t pick = random() % 3;
      if (like_above && random() % 8 != 0) {
        pick = above[x];
      } else if (x > 0 && random() % 4 != 0) {
        pick = picks.back();
      }
      if (x < left || x >= width - right || y < top || y >= height - bottom) pick = 0;
      picks.push_back(pick);
    }
    std::vector<uint32_t> values;
    for (const size_t pick : picks) {
      values.push_back((pool[pick] & ~layout.noise_mask) |
                       (static_cast<uint32_t>(random()) & layout.noise_mask));
    }
    SetRowValues(bitmap, y, values);
    above = picks;
  }
}

// The rule read through the canvas, one pixel at a time.
bool ReferenceLine(const std::vector<COLORREF>& colours) {
  const int64_t count = trim::RunThreshold(static_cast<int64_t>(colours.size()));
  int64_t run = 1;
  int64_t longest = colours.empty() ? 0 : 1;
  for (size_t i = 1; i < colours.size(); ++i) {
    run = colours[i] == colours[i - 1] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return colours.size() >= 2 && longest < count;
}

// Every row and column test and the box of a bitmap, against the rule read through the
// canvas one pixel at a time.
void ExpectTheRule(TBitmap& bitmap, const std::string& name) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  std::vector<std::vector<COLORREF>> columns(width);
  ContentBox expected{width - 1, height - 1, 0, 0};  // the far sides, without content
  bool rows_found = false;
  for (int y = 0; y < height; ++y) {
    std::vector<COLORREF> row;
    for (int x = 0; x < width; ++x) {
      row.push_back(bitmap.Canvas().Pixels(x, y));
      columns[x].push_back(row.back());
    }
    const bool content = ReferenceLine(row);
    ASSERT_EQ(trim::RowHasContent(bitmap, y), content) << name << ", row " << y;
    if (content && !rows_found) expected.top = y;
    if (content) expected.bottom = y;
    rows_found = rows_found || content;
  }
  bool columns_found = false;
  for (int x = 0; x < width; ++x) {
    const bool content = ReferenceLine(columns[x]);
    ASSERT_EQ(trim::ColumnHasContent(bitmap, x), content) << name << ", column " << x;
    if (content && !columns_found) expected.left = x;
    if (content) expected.right = x;
    columns_found = columns_found || content;
  }
  ASSERT_EQ(trim::FindContentBox(bitmap), expected) << name;
}

// Every layout's pixels, read from raw memory, agree with the canvas's colours: lines and
// boxes of random pictures come out as the canvas-based rule says. The larger framed
// pictures take the scans across many blocks of columns and strips of rows.
TEST(LayoutTest, ScansAgreeWithCanvasColours) {
  std::mt19937 random(20240611);
  for (const LayoutCase& layout : Layouts()) {
    for (int round = 0; round < 46; ++round) {
      const bool large = round >= 40;
      // The widest span several blocks of packed columns.
      const int wide = round >= 44 ? 500 + static_cast<int>(random() % 1200) : 0;
      const int width = wide > 0 ? wide
                        : large  ? 60 + static_cast<int>(random() % 200)
                                 : 1 + static_cast<int>(random() % 13);
      const int height =
          large ? 60 + static_cast<int>(random() % 300) : 1 + static_cast<int>(random() % 13);
      auto bitmap = layout.make(width, height);
      ASSERT_EQ(bitmap->Width(), width) << layout.name;
      FillRandomly(*bitmap, layout, random, large);
      ASSERT_NO_FATAL_FAILURE(ExpectTheRule(
          *bitmap,
          std::string(layout.name) + " " + std::to_string(width) + " x " + std::to_string(height)));
    }
  }
}

// Columns of one colour but for a single pixel, on every row in turn: a column is border
// exactly when the part above or below that pixel reaches the threshold. The odd pixels
// fall on both sides of the rows every run of the threshold's length covers.
TEST(LayoutTest, OnePixelBreaksDecideColumnsAtTheThreshold) {
  for (const LayoutCase& layout : Layouts()) {
    for (const int height : {10, 41, 100}) {
      const int width = 3 * height + 600;
      auto bitmap = layout.make(width, height);
      const uint32_t odd = layout.value_mask & ~layout.noise_mask & 0x5;
      const auto break_row = [&](int x) { return (x * 37) % height; };
      for (int y = 0; y < height; ++y) {
        std::vector<uint32_t> values(static_cast<size_t>(width), 0);
        for (int x = 0; x < width; ++x)
          if (break_row(x) == y) values[x] = odd;
        SetRowValues(*bitmap, y, values);
      }
      const int64_t count = trim::RunThreshold(height);
      const bool same_colour =
          bitmap->Canvas().Pixels(0, 0) == bitmap->Canvas().Pixels(0, 1) &&
          bitmap->Canvas().Pixels(0, break_row(0)) == bitmap->Canvas().Pixels(1, break_row(0));
      int expected_left = width - 1;
      int expected_right = 0;
      for (int x = 0; x < width; ++x) {
        const int at = break_row(x);
        const bool border = same_colour || std::max(at, height - 1 - at) >= count;
        ASSERT_EQ(trim::ColumnHasContent(*bitmap, x), !border)
            << layout.name << " height " << height << " column " << x;
        if (!border) {
          expected_left = std::min(expected_left, x);
          expected_right = std::max(expected_right, x);
        }
      }
      const ContentBox box = trim::FindContentBox(*bitmap);
      EXPECT_EQ(box.left, expected_left) << layout.name << " height " << height;
      EXPECT_EQ(box.right, expected_right) << layout.name << " height " << height;
    }
  }
}

// Every column holds one long run of a value, a few pixels either side of the threshold,
// starting anywhere, over noise; some columns break it once more. The scans must place
// each run's ends exactly, wherever they fall against the rows every long run covers.
TEST(LayoutTest, ColumnRunsNearTheThresholdAnywhere) {
  std::mt19937 random(7);
  for (const LayoutCase& layout : Layouts()) {
    for (int round = 0; round < 6; ++round) {
      const int height = 3 + static_cast<int>(random() % (round < 3 ? 40 : 400));
      const int width = 40 + static_cast<int>(random() % 1100);
      auto bitmap = layout.make(width, height);
      const int64_t count = trim::RunThreshold(height);
      std::vector<std::vector<uint32_t>> values(height, std::vector<uint32_t>(width));
      const uint32_t run_value = static_cast<uint32_t>(random()) & layout.value_mask;
      for (int x = 0; x < width; ++x) {
        const int64_t length =
            std::clamp<int64_t>(count - 2 + static_cast<int64_t>(random() % 5), 1, height);
        const int64_t start = static_cast<int64_t>(random() % (height - length + 1));
        const int64_t breaks =
            random() % 4 == 0 ? start + static_cast<int64_t>(random() % length) : -1;
        for (int y = 0; y < height; ++y) {
          const bool in_run = y >= start && y < start + length && y != breaks;
          values[y][x] = in_run ? run_value : static_cast<uint32_t>(random()) & layout.value_mask;
        }
      }
      for (int y = 0; y < height; ++y)
        SetRowValues(*bitmap, y, values[y]);
      ContentBox expected{width - 1, 0, 0, height - 1};
      bool any = false;
      for (int x = 0; x < width; ++x) {
        std::vector<COLORREF> column;
        for (int y = 0; y < height; ++y)
          column.push_back(bitmap->Canvas().Pixels(x, y));
        const bool content = ReferenceLine(column);
        ASSERT_EQ(trim::ColumnHasContent(*bitmap, x), content)
            << layout.name << " " << width << " x " << height << " column " << x;
        if (content && !any) expected.left = x;
        if (content) expected.right = x;
        any = any || content;
      }
      const ContentBox box = trim::FindContentBox(*bitmap);
      EXPECT_EQ(box.left, expected.left) << layout.name << " " << width << " x " << height;
      EXPECT_EQ(box.right, any ? expected.right : 0) << layout.name;
    }
  }
}

// One odd pixel in a wide picture of one value, at every place in turn: the scans compare
// whole spans of bytes, and no byte of any span may go unread.
TEST(LayoutTest, OneOddPixelAnywhereIsFound) {
  const int width = 1100;
  const int height = 12;
  const int odd_row = 5;  // splits its column into runs of 5 and 6: content
  for (const LayoutCase& layout : Layouts()) {
    auto bitmap = layout.make(width, height);
    const std::vector<uint32_t> plain(width, 0);
    for (int y = 0; y < height; ++y)
      SetRowValues(*bitmap, y, plain);
    for (int x = 0; x < width; ++x) {
      std::vector<uint32_t> odd = plain;
      odd[x] = layout.value_mask & ~layout.noise_mask & 0x5;
      SetRowValues(*bitmap, odd_row, odd);
      ContentBox expected{width - 1, height - 1, 0, 0};
      if (bitmap->Canvas().Pixels(x, odd_row) != bitmap->Canvas().Pixels(x, 0)) {
        expected.left = expected.right = x;
        // The odd row keeps a run of the plain value on one side of the pixel.
        if (std::max(x, width - 1 - x) < trim::RunThreshold(width)) {
          expected.top = expected.bottom = odd_row;
        }
      }
      ASSERT_EQ(trim::FindContentBox(*bitmap), expected) << layout.name << ", pixel " << x;
    }
    SetRowValues(*bitmap, odd_row, plain);
  }
}

std::string VariedRow(int width, int y) {
  std::string row;
  for (int x = 0; x < width; ++x)
    row += static_cast<char>('a' + (x * 7 + y * 3) % 5);
  return row;
}

TEST(ContentBoxTest, PeelsEachSideToTheFirstContentLine) {
  std::vector<std::string> framed(100, std::string(100, 'w'));
  for (int y = 5; y < 95; ++y)
    framed[y].replace(5, 90, VariedRow(90, y));
  std::vector<std::string> two_colours;
  for (int y = 0; y < 10; ++y)
    two_colours.push_back("rrr" + VariedRow(13, y) + "bbbb");

  const struct {
    const char* name;
    std::vector<std::string> rows;
    ContentBox box;
  } kCases[] = {
      {"1 x 1", {"a"}, {0, 0, 0, 0}},
      {"no two neighbours alike", {"abc", "bca", "cab"}, {0, 0, 2, 2}},
      {"5-pixel frame", framed, {5, 5, 94, 94}},
      {"other colours left and right", two_colours, {3, 0, 15, 9}},
      // No content anywhere: the scans end on the far side.
      {"uniform", {"aaaa", "aaaa", "aaaa"}, {3, 2, 0, 0}},
      {"vertical stripes", {"abab", "abab", "abab"}, {3, 0, 0, 2}},
      {"2 pixels high", {"abcabc", "cabcab"}, {5, 0, 0, 1}},
  };
  for (const auto& c : kCases) {
    auto picture = Picture(c.rows);
    EXPECT_EQ(trim::FindContentBox(*picture), c.box) << c.name;
  }
}

TEST(ContentBoxTest, FramedPictureCropsToItsContent) {
  std::vector<std::string> rows(100, std::string(100, 'w'));
  for (int y = 5; y < 95; ++y)
    rows[y].replace(5, 90, VariedRow(90, y));
  auto picture = Picture(rows);
  auto expected = Picture(std::vector<std::string>(rows.begin() + 5, rows.begin() + 95));
  TBitmap cropped;
  trim::CropToBox(*picture, cropped, trim::FindContentBox(*picture));
  ASSERT_EQ(picture->Width(), 90);
  ASSERT_EQ(picture->Height(), 90);
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 90; ++x) {
      ASSERT_EQ(picture->Canvas().Pixels(x, y), expected->Canvas().Pixels(x + 5, y))
          << x << ", " << y;
    }
  }
}

TEST(ContentBoxTest, EmptyBitmapHasAnEmptyBox) {
  TBitmap bitmap;
  EXPECT_EQ(trim::FindContentBox(bitmap), (ContentBox{0, 0, -1, -1}));
  bitmap.SetWidth(4);
  EXPECT_EQ(trim::FindContentBox(bitmap), (ContentBox{3, 0, 0, -1}));
}

// A picture of every pixel format, cropped: the format, colour table (alphas in its reserved
// bytes included), resolution, alpha format, transparent colour and every pixel's raw value
// (the fourth byte of 32-bit pixels included) and colour survive.
TEST(CropTest, KeepsFormatColourTableAndPixels) {
  std::mt19937 random(7);
  const ContentBox box{2, 1, 9, 5};
  for (const LayoutCase& layout : Layouts()) {
    auto source = layout.make(12, 8);
    if (source->PixelFormat() == platform::pfCustom) continue;
    FillRandomly(*source, layout, random);
    source->SetResolution(platform::BmpResolution{2835, 3780});
    source->SetTransparent(true);
    source->SetAlphaFormat(platform::afDefined);
    if (!source->ColourTable().empty()) {
      std::vector<platform::RGBQUAD> table = source->ColourTable();
      for (size_t i = 0; i < table.size(); ++i)
        table[i].rgbReserved = static_cast<uint8_t>(i * 41);
      source->SetColourTable(table);
    }
    TBitmap original;
    original.Assign(*source);

    TBitmap dest;
    trim::CropToBox(*source, dest, box);

    EXPECT_EQ(source->PixelFormat(), original.PixelFormat()) << layout.name;
    EXPECT_EQ(source->ColourTable(), original.ColourTable()) << layout.name;
    EXPECT_EQ(source->Resolution().x_pels_per_metre, 2835) << layout.name;
    EXPECT_EQ(source->Resolution().y_pels_per_metre, 3780) << layout.name;
    EXPECT_TRUE(source->Transparent()) << layout.name;
    EXPECT_EQ(source->TransparentColor(), original.TransparentColor()) << layout.name;
    EXPECT_EQ(source->AlphaFormat(), platform::afDefined) << layout.name;
    ASSERT_EQ(source->Width(), 8) << layout.name;
    ASSERT_EQ(source->Height(), 5) << layout.name;
    for (int y = 0; y < 5; ++y) {
      const std::vector<uint32_t> cropped = RowValues(*source, y);
      const std::vector<uint32_t> whole = RowValues(original, y + box.top);
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(source->Canvas().Pixels(x, y), original.Canvas().Pixels(x + box.left, y + 1))
            << layout.name << " at " << x << ", " << y;
        EXPECT_EQ(cropped[x], whole[x + box.left]) << layout.name << " at " << x << ", " << y;
      }
    }
  }
}

// A bitmap that owns its pixels is cropped in their own memory; one that shares them is
// copied. Both roads give the same bitmap and the same BMP file, in every layout, at edges
// inside and between bytes of packed pixels.
TEST(CropTest, InPlaceAndCopyGiveTheSameBitmap) {
  std::mt19937 random(99);
  int cropped_in_place = 0;
  for (const LayoutCase& layout : Layouts()) {
    for (int round = 0; round < 6; ++round) {
      const int width = 3 + static_cast<int>(random() % 70);
      const int height = 3 + static_cast<int>(random() % 40);
      auto in_place = layout.make(width, height);
      FillRandomly(*in_place, layout, random);
      ContentBox box;
      box.left = static_cast<int>(random() % width);
      box.right = box.left + static_cast<int>(random() % (width - box.left));
      box.top = static_cast<int>(random() % height);
      box.bottom = box.top + static_cast<int>(random() % (height - box.top));

      // The same picture, shared with a keeper, takes the copy.
      auto copied = layout.make(width, height);
      copied->Assign(*in_place);
      copied->ScanLine(0);  // a writable row: pixels of its own
      TBitmap keeper;
      keeper.Assign(*copied);
      const platform::HBITMAP before = in_place->Handle();
      TBitmap dest_in_place;
      TBitmap dest_copied;
      try {
        trim::CropToBox(*in_place, dest_in_place, box);
      } catch (const platform::EInvalidGraphic&) {
        continue;  // pfCustom: no crop either way
      }
      trim::CropToBox(*copied, dest_copied, box);

      SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(width) + " x " +
                   std::to_string(height));
      if (in_place->Handle() == before) {
        ++cropped_in_place;
        EXPECT_EQ(dest_in_place.Handle(), before);  // shared by both, no second image
      }
      EXPECT_NE(copied->Handle(), keeper.Handle());
      ASSERT_EQ(in_place->Width(), dest_copied.Width());
      ASSERT_EQ(in_place->Height(), dest_copied.Height());
      EXPECT_EQ(in_place->PixelFormat(), dest_copied.PixelFormat());
      for (int y = 0; y < in_place->Height(); ++y) {
        for (int x = 0; x < in_place->Width(); ++x) {
          ASSERT_EQ(in_place->Canvas().Pixels(x, y), dest_copied.Canvas().Pixels(x, y))
              << x << ", " << y;
        }
      }
      platform::TMemoryStream a;
      platform::TMemoryStream b;
      dest_in_place.SaveToStream(a);
      dest_copied.SaveToStream(b);
      EXPECT_EQ(a.Bytes(), b.Bytes());
    }
  }
  EXPECT_GT(cropped_in_place, 40);
}

TEST(CropTest, CustomLayoutRaisesAndLeavesTheSourceAlone) {
  auto source = NewSection(6, 4, 32, 0xFF, 0xFF00, 0xFF0000);
  ASSERT_EQ(source->PixelFormat(), platform::pfCustom);
  SetRowValues(*source, 1, {1, 2, 3, 4, 5, 6});
  TBitmap dest;
  EXPECT_THROW(trim::CropToBox(*source, dest, ContentBox{1, 1, 3, 2}), platform::EInvalidGraphic);
  EXPECT_EQ(source->Width(), 6);
  EXPECT_EQ(source->Height(), 4);
  EXPECT_EQ(source->PixelFormat(), platform::pfCustom);
  EXPECT_EQ(RowValues(*source, 1), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// The scans only read: a bitmap sharing its pixels after an Assign keeps sharing them.
TEST(ContentBoxTest, ScanningLeavesSharedPixelsShared) {
  auto bitmap = NewBitmap(platform::pf24bit, 40, 30);
  TBitmap copy;
  copy.Assign(*bitmap);
  ASSERT_EQ(copy.Handle(), bitmap->Handle());
  trim::FindContentBox(copy);
  EXPECT_EQ(copy.Handle(), bitmap->Handle());
}

// Pixel values of a random picture in a frame: the frame's sides are random, some of them
// empty, and in some pictures carry specks; inside, pixels mostly repeat their left neighbour
// or the pixel above, or are specks on the frame's value, and some rows repeat the row above.
// So many lines hold runs near the threshold, broken or not. Bits that do not change a
// pixel's colour are set at random, also in repeated rows.
std::vector<std::vector<uint32_t>> FramedValues(int width, int height, uint32_t value_mask,
                                                uint32_t noise_mask, std::mt19937& random) {
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int left = below(width / 3 + 1);
  const int right = below(width / 3 + 1);
  const int top = below(height / 3 + 1);
  const int bottom = below(height / 3 + 1);
  const int frame_specks = below(2) == 0 ? 0 : 40;                 // one in 40 pixels, or none
  const int inside_specks = std::vector<int>{0, 6, 30}[below(3)];  // 0: left or above instead
  std::vector<uint32_t> pool(3);
  for (uint32_t& value : pool)
    value = static_cast<uint32_t>(random()) & value_mask;
  std::vector<std::vector<int>> picks(height, std::vector<int>(width, 0));
  for (int y = 0; y < height; ++y) {
    const bool repeat_row = y > 0 && below(4) == 0;
    for (int x = 0; x < width; ++x) {
      int& pick = picks[y][x];
      const bool frame = x < left || x >= width - right || y < top || y >= height - bottom;
      if (repeat_row) {
        pick = picks[y - 1][x];
      } else if (frame) {
        pick = frame_specks > 0 && below(frame_specks) == 0 ? 1 + below(2) : 0;
      } else if (inside_specks > 0) {
        pick = below(inside_specks) == 0 ? 1 + below(2) : 0;
      } else if (y > 0 && below(3) == 0) {
        pick = picks[y - 1][x];
      } else {
        pick = x > 0 && below(4) != 0 ? picks[y][x - 1] : below(3);
      }
    }
  }
  std::vector<std::vector<uint32_t>> values(height, std::vector<uint32_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      values[y][x] =
          (pool[picks[y][x]] & ~noise_mask) | (static_cast<uint32_t>(random()) & noise_mask);
    }
  }
  return values;
}

// Rows kept bottom-up in the other depths (the pixel formats keep theirs top-down).
std::vector<LayoutCase> BottomUpLayouts() {
  auto indexed = [](int bits, std::vector<RGBQUAD> table) {
    return [bits, table](int w, int h) {
      auto bitmap = NewSection(w, h, bits);
      bitmap->SetColourTable(table);
      return bitmap;
    };
  };
  return {
      {"1 bit bottom-up", indexed(1, {Entry(9, 9, 9), Entry(1, 2, 3)}), 0x1, 0},
      {"4 bit bottom-up", indexed(4, kSmallTable), 0x7, 0},
      {"8 bit bottom-up", indexed(8, DistinctTable(256)), 0xFF, 0},
      {"5-5-5 bottom-up", [](int w, int h) { return NewSection(w, h, 16); }, 0xFFFF, 0x8000},
      {"32 bit bottom-up", [](int w, int h) { return NewSection(w, h, 32); }, 0xFFFFFFFF,
       0xFF000000},
  };
}

// Thousands of random framed pictures of every layout and row order, from a few pixels to
// several blocks of columns wide, scanned as the rule says.
TEST(LayoutTest, RandomFramedPicturesFollowTheRule) {
  std::mt19937 random(1811);
  std::vector<LayoutCase> layouts = Layouts();
  for (LayoutCase& layout : BottomUpLayouts())
    layouts.push_back(std::move(layout));
  for (const LayoutCase& layout : layouts) {
    for (int round = 0; round < 150; ++round) {
      const bool wide = round % 25 == 0;
      const int width = 1 + static_cast<int>(random() % (wide ? 1300 : 90));
      const int height = 1 + static_cast<int>(random() % (wide ? 40 : 90));
      auto bitmap = layout.make(width, height);
      const auto values = FramedValues(width, height, layout.value_mask, layout.noise_mask, random);
      for (int y = 0; y < height; ++y)
        SetRowValues(*bitmap, y, values[y]);
      ExpectTheRule(*bitmap, std::string(layout.name) + " " + std::to_string(width) + " x " +
                                 std::to_string(height) + ", round " + std::to_string(round));
    }
  }
}

using MappedViewTest = tests::TemporaryFolderTest;

// A crop of a large BMP file loaded from disk is a view of the file's rows, which lie farther
// apart than its width needs, with the file's other pixels beside it in the same bytes.
TEST_F(MappedViewTest, ViewsOfMappedFilesFollowTheRule) {
  struct MappedLayout {
    const char* name;
    int bits;
    std::vector<uint32_t> masks;
    uint32_t value_mask;
    uint32_t noise_mask;
  };
  const MappedLayout kLayouts[] = {
      {"1 bit", 1, {}, 0x1, 0},
      {"4 bit", 4, {}, 0x7, 0},
      {"8 bit", 8, {}, 0x7, 0},
      {"5-6-5", 16, {0xF800, 0x07E0, 0x001F}, 0xFFFF, 0},
      {"5-5-5", 16, {}, 0xFFFF, 0x8000},
      {"24 bit", 24, {}, 0xFFFFFF, 0},
      {"32 bit", 32, {}, 0xFFFFFFFF, 0xFF000000},
  };
  std::mt19937 random(77);
  for (const MappedLayout& layout : kLayouts) {
    for (const bool top_down : {false, true}) {
      SCOPED_TRACE(std::string(layout.name) + (top_down ? " top-down" : " bottom-up"));
      // The file: noise throughout, enough of it to be mapped.
      const int file_width = 8 * 40 + 700;
      const int64_t stride = platform::DibStride(file_width, layout.bits);
      tests::BmpFixture fixture =
          tests::NoisyBmp(file_width, layout.bits, layout.masks, 120, top_down);
      const int file_height = std::abs(fixture.height);
      // Indices 0 and 2, 1 and 4 show one colour; 3 is black; those past the table too.
      const int entries = layout.bits == 1 ? 2 : 5;
      const std::vector<RGBQUAD> table(kSmallTable.begin(), kSmallTable.begin() + entries);
      if (layout.bits <= 8) {
        fixture.colours = table;
        fixture.colours_used = static_cast<uint32_t>(table.size());
      }
      const platform::DibFormat format =
          layout.bits <= 8       ? platform::IndexedFormat(layout.bits, table)
          : layout.masks.empty() ? platform::DirectFormat(layout.bits)
                                 : platform::Rgb565Format();
      auto file_rows =
          platform::Dib::Wrap(file_width, file_height, format, top_down, fixture.pixels.data());
      // Three views, each a random framed picture, with left edges on whole bytes.
      std::vector<platform::TRect> views;
      for (int view = 0; view < 3; ++view) {
        const int left = 8 * static_cast<int>(random() % 40);
        const int top = 10 + 40 * view;
        const int width = 1 + static_cast<int>(random() % 600);
        const int height = 3 + static_cast<int>(random() % 37);
        const auto values =
            FramedValues(width, height, layout.value_mask, layout.noise_mask, random);
        for (int y = 0; y < height; ++y)
          platform::WritePixelValues(*file_rows, top + y, left, width, values[y].data());
        views.push_back(platform::Rect(left, top, left + width, top + height));
      }
      const std::string path = PathOf("view.bmp");
      tests::WriteBytes(path, tests::BuildBmp(fixture));
      for (const platform::TRect& view : views) {
        TBitmap bitmap;
        bitmap.LoadFromFile(path);
        ASSERT_TRUE(bitmap.CropInPlace(view));
        const std::string name =
            std::string(layout.name) + (top_down ? " top-down " : " bottom-up ") +
            std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height());
        if (bitmap.Height() > 1) {
          const std::ptrdiff_t step = bitmap.ScanLine(1) - bitmap.ScanLine(0);
          ASSERT_EQ(std::abs(step), stride) << name;  // the file's rows, not the view's
        }
        ExpectTheRule(bitmap, name);
      }
    }
  }
}

}  // namespace
