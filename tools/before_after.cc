// before_after: one PNG picture of images before and after their trim. Every pair given on
// the command line is a row, in the order given from the top: its number, the first image
// (before) and, to its right, the second (after). Each image is drawn by its own graphic
// class, a PNG image with its transparency, onto a checkerboard that shows through its
// transparent pixels, and every pixel is shown as a square of kScale x kScale. Prints one
// line per row: its number and the two paths.
//
//   before_after PICTURE.png BEFORE AFTER [BEFORE AFTER]...
//
// Layout, in pixels of the picture: a margin of kGap all round and between the rows and the
// columns; a first column kLabelWidth wide with the row numbers; a column as wide as the
// widest first image, then one as wide as the widest second image. A row is as high as the
// higher of its two images; each image sits at the top left of its cell.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exception.h"
#include "png/module.h"
#include "png/png_object.h"
#include "trim/classify_extension.h"

namespace {

constexpr int kScale = 2;
constexpr int kGap = 16;
// The squares of the checkerboard, in pixels of the image.
constexpr int kChequer = 4;
// The row numbers: digits of 3 x 5 cells, each cell kDigitCell pixels square, one cell apart.
constexpr int kDigitCell = 3;
constexpr int kLabelDigits = 2;
constexpr int kLabelWidth = kLabelDigits * 4 * kDigitCell;
// A picture larger than this is a mistake on the command line, not a demonstration.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

struct Colour {
  uint8_t red, green, blue;
};
constexpr Colour kBackground{0x3C, 0x44, 0x50};
constexpr Colour kLabel{0xF0, 0xF0, 0xF0};
constexpr std::array<Colour, 2> kChequerColours{Colour{0xFF, 0xFF, 0xFF}, Colour{0xC8, 0xC8, 0xC8}};

// Digits 0 to 9, five rows of three bits each, the top row in the highest bits.
constexpr std::array<uint16_t, 10> kDigits{
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'010'010'010,
    0b111'101'111'101'111, 0b111'101'111'001'111};

// Paints a rectangle of a 24-bit bitmap, clipped to it.
void Fill(platform::TBitmap& bitmap, int left, int top, int width, int height, Colour colour) {
  const int right = std::min(left + width, bitmap.Width());
  const int bottom = std::min(top + height, bitmap.Height());
  for (int y = std::max(top, 0); y < bottom; ++y) {
    uint8_t* pixel = bitmap.ScanLine(y) + 3 * static_cast<int64_t>(std::max(left, 0));
    for (int x = std::max(left, 0); x < right; ++x, pixel += 3) {
      pixel[0] = colour.blue;
      pixel[1] = colour.green;
      pixel[2] = colour.red;
    }
  }
}

void NewBitmap(platform::TBitmap& bitmap, int width, int height) {
  bitmap.SetPixelFormat(platform::pf24bit);
  bitmap.SetWidth(width);
  bitmap.SetHeight(height);
}

// Draws a number of at least 1 with its last digit ending one cell short of right.
void DrawNumber(platform::TBitmap& picture, int right, int top, int number) {
  for (int x = right; number > 0; number /= 10) {
    x -= 4 * kDigitCell;
    const uint16_t digit = kDigits[number % 10];
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column) {
        if (digit >> (14 - 3 * row - column) & 1) {
          Fill(picture, x + column * kDigitCell, top + row * kDigitCell, kDigitCell, kDigitCell,
               kLabel);
        }
      }
    }
  }
}

std::unique_ptr<platform::TGraphic> LoadImage(const std::string& path) {
  std::unique_ptr<platform::TGraphic> graphic;
  switch (trim::ClassifyExtension(path)) {
    case trim::KindBmp:
      graphic = std::make_unique<platform::TBitmap>();
      break;
    case trim::KindPng:
      graphic = std::make_unique<png::TPNGObject>();
      break;
    case trim::KindOther:
      throw platform::EInvalidGraphic("Not a BMP or PNG file name");
  }
  graphic->LoadFromFile(path);
  return graphic;
}

// The image on a checkerboard of its own size, at its own size: a PNG image with alpha is
// drawn that way whatever the rectangle, so the scaling comes after.
void DrawOnChequers(platform::TGraphic& image, platform::TBitmap& tile) {
  NewBitmap(tile, image.Width(), image.Height());
  for (int y = 0; y < tile.Height(); y += kChequer) {
    for (int x = 0; x < tile.Width(); x += kChequer) {
      Fill(tile, x, y, kChequer, kChequer, kChequerColours[(x / kChequer + y / kChequer) % 2]);
    }
  }
  tile.Canvas().StretchDraw(platform::Rect(0, 0, image.Width(), image.Height()), image);
}

struct Pair {
  std::string before_path, after_path;
  std::unique_ptr<platform::TGraphic> before, after;
};

// Loads the pairs and writes the picture; where names the file in hand, for the error report.
void Compose(const std::string& picture_path, std::vector<Pair>& pairs, std::string& where) {
  int before_width = 0;
  int after_width = 0;
  int64_t height = kGap;
  for (Pair& pair : pairs) {
    where = pair.before_path;
    pair.before = LoadImage(pair.before_path);
    where = pair.after_path;
    pair.after = LoadImage(pair.after_path);
    before_width = std::max(before_width, pair.before->Width());
    after_width = std::max(after_width, pair.after->Width());
    height += int64_t{kScale} * std::max(pair.before->Height(), pair.after->Height()) + kGap;
  }
  where = picture_path;
  const int64_t width =
      int64_t{kGap} * 4 + kLabelWidth + int64_t{kScale} * (int64_t{before_width} + after_width);
  if (width * height > kMaxPicturePixels) {
    throw platform::EOutOfResources("The images are too large for one picture");
  }

  platform::TBitmap picture;
  NewBitmap(picture, static_cast<int>(width), static_cast<int>(height));
  Fill(picture, 0, 0, picture.Width(), picture.Height(), kBackground);
  const int before_left = 2 * kGap + kLabelWidth;
  const int after_left = before_left + kScale * before_width + kGap;
  int top = kGap;
  for (size_t row = 0; row < pairs.size(); ++row) {
    DrawNumber(picture, kGap + kLabelWidth, top, static_cast<int>(row + 1));
    int row_height = 0;
    for (const auto& [left, image] : {std::pair{before_left, pairs[row].before.get()},
                                      std::pair{after_left, pairs[row].after.get()}}) {
      platform::TBitmap tile;
      DrawOnChequers(*image, tile);
      picture.Canvas().StretchDraw(
          platform::Rect(left, top, left + kScale * tile.Width(), top + kScale * tile.Height()),
          tile);
      row_height = std::max(row_height, kScale * tile.Height());
    }
    top += row_height + kGap;
  }

  png::TPNGObject png_picture;
  png_picture.Assign(picture);
  png_picture.SetCompressionLevel(9);
  png_picture.SaveToFile(picture_path);
  for (size_t row = 0; row < pairs.size(); ++row) {
    std::printf("%3zu  %s  %s\n", row + 1, pairs[row].before_path.c_str(),
                pairs[row].after_path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: before_after PICTURE.png BEFORE AFTER [BEFORE AFTER]...\n");
    return 2;
  }
  const png::CodecModule codec;
  std::vector<Pair> pairs;
  for (int i = 2; i + 1 < argc; i += 2)
    pairs.push_back(Pair{argv[i], argv[i + 1], nullptr, nullptr});
  std::string where;
  try {
    Compose(argv[1], pairs, where);
  } catch (const platform::Exception& error) {
    std::fprintf(stderr, "before_after: %s: %s: %s\n", where.c_str(),
                 std::string(error.ClassName()).c_str(), error.Message().c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "before_after: %s: EOutOfMemory: Out of memory\n", where.c_str());
    return 1;
  }
  return 0;
}
