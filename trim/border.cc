#include "trim/border.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/gdi.h"
#include "platform/packed_pixels.h"

namespace trim {

namespace {

using platform::COLORREF;
using platform::DibFormat;
using platform::TBitmap;

// Pixel x's raw value in a row of kBits-bit pixels (24 bits: blue | green << 8 | red << 16).
template <int kBits>
uint32_t RawPixel(const uint8_t* row, int64_t x) {
  if constexpr (kBits <= 8) return platform::PackedPixel(row, x, kBits);
  if constexpr (kBits == 16) return platform::LoadLe16(row + 2 * x);
  if constexpr (kBits == 24) return platform::LoadLe16(row + 3 * x) | (row[3 * x + 2] << 16);
  if constexpr (kBits == 32) return platform::LoadLe32(row + 4 * x);
}

// The bits of a channel mask that the canvas shows: all of a channel of up to 8 bits, which
// it widens without loss, and the top 8 of a wider one.
uint32_t ShownBits(uint32_t mask) {
  const int width = std::popcount(mask);
  return width > 8 ? mask & (mask << (width - 8)) : mask;
}

// Keys give pixel x of a row a value that two pixels share exactly when the canvas shows them
// in one colour (0x00BBGGRR): an indexed pixel the first index of its colour, a direct one
// the bits the canvas shows (alpha and unused bits dropped). The scans are instantiated for
// each depth, so that no loop tests the format. Equal raw bytes always mean equal keys: the
// scans compare bytes, and keys only where bytes differ.
template <int kBits>
class Keys {
 public:
  static constexpr int kBitsPerPixel = kBits;

  explicit Keys(TBitmap& bitmap) {
    const DibFormat& layout = bitmap.Layout();
    if constexpr (kBits > 8) {
      shown_ = kBits == 24 ? 0xFFFFFF
                           : ShownBits(layout.red_mask) | ShownBits(layout.green_mask) |
                                 ShownBits(layout.blue_mask);
    } else {
      // Indices past the table show black; a monochrome device bitmap shows its canvas's
      // text and background colours.
      std::array<uint64_t, (1 << kBits)> by_colour;
      for (uint32_t i = 0; i < by_colour.size(); ++i) {
        const COLORREF colour = !layout.monochrome ? platform::ValueToColour(layout, i)
                                : i == 0 ? platform::GetTextColor(bitmap.Canvas().Handle())
                                         : platform::GetBkColor(bitmap.Canvas().Handle());
        by_colour[i] = (uint64_t{colour} << 8) | i;
      }
      // Sorted by colour, then index: the first index of each colour names it.
      std::sort(by_colour.begin(), by_colour.end());
      for (size_t i = 0, name = 0; i < by_colour.size(); ++i) {
        if (by_colour[i] >> 8 != by_colour[name] >> 8) name = i;
        first_[by_colour[i] & 0xFF] = static_cast<uint8_t>(by_colour[name]);
      }
    }
  }

  uint32_t operator()(const uint8_t* row, int64_t x) const {
    if constexpr (kBits <= 8) return first_[RawPixel<kBits>(row, x)];
    return RawPixel<kBits>(row, x) & shown_;
  }

 private:
  std::array<uint8_t, 256> first_{};
  uint32_t shown_ = 0;
};

// Masks with gaps come from no file (the BMP reader refuses them); such in-memory bitmaps
// take the platform's own conversion, pixel by pixel.
template <int kBits>
struct ConvertedKeys {
  static constexpr int kBitsPerPixel = kBits;
  uint32_t operator()(const uint8_t* row, int64_t x) const {
    return platform::ValueToColour(layout, RawPixel<kBits>(row, x));
  }
  const DibFormat& layout;
};

// Calls visit with the keys of the bitmap's layout, chosen once.
template <typename Visit>
auto VisitKeys(TBitmap& bitmap, Visit visit) {
  const DibFormat& layout = bitmap.Layout();
  const bool gaps = !platform::ContiguousMask(layout.red_mask) ||
                    !platform::ContiguousMask(layout.green_mask) ||
                    !platform::ContiguousMask(layout.blue_mask);
  switch (layout.bits) {
    case 1:
      return visit(Keys<1>(bitmap));
    case 4:
      return visit(Keys<4>(bitmap));
    case 8:
      return visit(Keys<8>(bitmap));
    case 16:
      return gaps ? visit(ConvertedKeys<16>{layout}) : visit(Keys<16>(bitmap));
    case 24:
      return visit(Keys<24>(bitmap));
    default:
      return gaps ? visit(ConvertedKeys<32>{layout}) : visit(Keys<32>(bitmap));
  }
}

// 16 bytes, compared at one step (SSE2 on x86-64).
using Block = uint8_t __attribute__((vector_size(16)));

Block LoadBlock(const uint8_t* p) {
  Block block;
  std::memcpy(&block, p, sizeof block);
  return block;
}

// The bytes of a row that hold pixels [from, to) (from < to) of `bits` bits, and whether two
// rows agree in them. Packed pixels share the end bytes with neighbours, whose bits are masked.
struct ByteSpan {
  ByteSpan(int64_t from, int64_t to, int bits)
      : begin(from * bits / 8),
        size((to * bits + 7) / 8 - begin),
        first_mask(static_cast<uint8_t>(0xFF >> (from * bits % 8))),
        last_mask(platform::RowEndMask(to, bits)) {
    if (size == 1) first_mask = last_mask &= first_mask;
    first_block_mask[0] = first_mask;
    last_block_mask[15] = last_mask;
  }

  // The column walks compare a narrow span in every row: up to 256 bytes are compared inline,
  // a block at a time (the last block overlapping the one before), longer spans by memcmp.
  bool Same(const uint8_t* a, const uint8_t* b) const {
    a += begin;
    b += begin;
    const int64_t last = size - 1;
    // One block would be both first and last, each mask leaving the other's end bits in.
    if (size <= 16) {
      unsigned differ = ((a[0] ^ b[0]) & first_mask) | ((a[last] ^ b[last]) & last_mask);
      for (int64_t i = 1; i < last; ++i)
        differ |= a[i] ^ b[i];
      return differ == 0;
    }
    Block differ = ((LoadBlock(a) ^ LoadBlock(b)) & first_block_mask) |
                   ((LoadBlock(a + size - 16) ^ LoadBlock(b + size - 16)) & last_block_mask);
    for (int64_t i = 16; i < size - 16 && size <= 256; i += 16)
      differ |= LoadBlock(a + i) ^ LoadBlock(b + i);
    uint64_t halves[2];
    std::memcpy(halves, &differ, sizeof halves);
    return (halves[0] | halves[1]) == 0 &&
           (size <= 256 || std::memcmp(a + 16, b + 16, size - 32) == 0);
  }

  int64_t begin;
  int64_t size;
  uint8_t first_mask;
  uint8_t last_mask;
  Block first_block_mask = ~Block{};
  Block last_block_mask = ~Block{};
};

// Whether pixels [from, to) of a row (from < to) have one raw value: each matches the pixel a
// step on, the row compared with itself shifted by a step. A step is one pixel, or for packed
// pixels one byte, whose own pixels are compared first.
template <int kBits>
bool UniformRaw(const uint8_t* row, int64_t from, int64_t to) {
  constexpr int64_t kStep = kBits >= 8 ? 1 : 8 / kBits;
  for (int64_t x = from + 1; x < std::min(to, from + kStep); ++x)
    if (RawPixel<kBits>(row, x) != RawPixel<kBits>(row, from)) return false;
  return to - from <= kStep || ByteSpan(from, to - kStep, kBits).Same(row, row + kStep * kBits / 8);
}

// Every run of count = RunThreshold(n) pixels of a line of n covers the line's middle, pixels
// n - count to count - 1. So a line is border exactly when its middle is one colour and that
// run, stretched both ways while the colour holds, is count long. Lines of 2 pixels or fewer
// (count <= 1) are border whatever their pixels.

template <typename Keys>
bool RowOfKeysHasContent(const Keys& keys, const uint8_t* row, int64_t n) {
  constexpr int kBits = Keys::kBitsPerPixel;
  const int64_t count = RunThreshold(n);
  if (count <= 1) return false;
  const int64_t first = n - count;
  const int64_t last = count - 1;
  const uint32_t colour = keys(row, first);
  if (!UniformRaw<kBits>(row, first, last + 1)) {
    for (int64_t x = first + 1; x <= last; ++x)
      if (keys(row, x) != colour) return true;
  }
  // The run [begin, end); each side is tried whole first, as border lines mostly are.
  int64_t begin = UniformRaw<kBits>(row, 0, first + 1) ? 0 : first;
  while (begin > 0 && keys(row, begin - 1) == colour)
    --begin;
  int64_t end = last + 1;
  if (end - begin < count && UniformRaw<kBits>(row, last, n)) end = n;
  while (end < n && end - begin < count && keys(row, end) == colour)
    ++end;
  return end - begin < count;
}

// The bitmap's pixel rows, read-only, so that a bitmap sharing its pixels after an Assign is
// not given a copy of its own: row y starts at first + y * step (step is negative for rows
// kept bottom-up, and wider than the row in a view of a mapped file).
struct Rows {
  explicit Rows(const TBitmap& bitmap) : first(bitmap.ScanLine(0)) {
    if (first != nullptr && bitmap.Height() > 1) step = bitmap.ScanLine(1) - first;
  }
  const uint8_t* operator[](int64_t y) const { return first + y * step; }

  const uint8_t* first;
  std::ptrdiff_t step = 0;
};

// Columns are judged a block at a time, row by row over the block's bytes, instead of one
// column at a time down the whole image, which touches a new page on every row.
constexpr int kColumnBlock = 512;

// The first content column in scan order (from the right when from_right) of the block of
// columns x0 to x0 + size - 1, or -1. repeats[y] != 0 when row y repeats row y - 1.
template <typename Keys>
int64_t FirstContentInBlock(const Keys& keys, const Rows& rows, int64_t height, int64_t x0,
                            int size, bool from_right, const uint8_t* repeats) {
  constexpr int kBits = Keys::kBitsPerPixel;
  const int64_t count = RunThreshold(height);
  if (count <= 1) return -1;
  const int64_t first = height - count;
  const int64_t last = count - 1;
  const uint8_t* middle = rows[first];
  auto differs = [&](int64_t y, int j) { return keys(rows[y], x0 + j) != keys(middle, x0 + j); };
  // The first row from `from` towards `to` (not reached) whose bytes in the span differ from
  // the middle row's, or to. A row that repeats the row walked before it is passed over:
  // walking up, row y when row y + 1 repeats it.
  auto walk = [rows, middle, repeats](const ByteSpan span, int64_t from, int64_t to, int step) {
    const uint8_t* marks = repeats + (step < 0 ? 1 : 0);
    for (int64_t y = from; y != to; y += step)
      if (marks[y] == 0 && !span.Same(rows[y], middle)) return y;
    return to;
  };

  // A column that changes in the middle is content, and past the first of them in scan order
  // no column matters: the block narrows to the columns before it.
  int lo = 0;
  int hi = size;
  ByteSpan span(x0, x0 + size, kBits);
  int64_t found = -1;
  for (int64_t y = walk(span, first + 1, last + 1, 1); y <= last && lo < hi;
       y = walk(span, y + 1, last + 1, 1)) {
    for (int i = 0; i < hi - lo; ++i) {
      const int j = from_right ? hi - 1 - i : lo + i;
      if (!differs(y, j)) continue;
      found = x0 + j;
      (from_right ? lo : hi) = from_right ? j + 1 : j;
      if (lo < hi) span = ByteSpan(x0 + lo, x0 + hi, kBits);
      break;
    }
  }
  if (lo >= hi) return found;

  // The middle's run of each column, stretched up, then down as far as a run from the highest
  // top needs: ends[j] becomes the last row of column j's run walking from `from` towards
  // `to`. Only rows whose bytes differ from the middle's are looked at column by column.
  auto stretch = [&](int step, int64_t from, int64_t to, std::array<int64_t, kColumnBlock>& ends) {
    for (int j = lo; j < hi; ++j)
      ends[j] = to - step;
    int followed = hi - lo;  // columns whose run goes on
    for (int64_t y = walk(span, from, to, step); y != to && followed > 0;
         y = walk(span, y + step, to, step)) {
      for (int j = lo; j < hi; ++j) {
        if (ends[j] == to - step && differs(y, j)) {
          ends[j] = y - step;
          --followed;
        }
      }
    }
  };
  std::array<int64_t, kColumnBlock> top;
  std::array<int64_t, kColumnBlock> bottom;
  stretch(-1, first - 1, -1, top);
  const int64_t highest_top = *std::max_element(top.begin() + lo, top.begin() + hi);
  stretch(1, last + 1, std::min(height - 1, highest_top + count - 1) + 1, bottom);
  for (int i = 0; i < hi - lo; ++i) {
    const int j = from_right ? hi - 1 - i : lo + i;
    if (bottom[j] - top[j] + 1 < count) return x0 + j;
  }
  return found;
}

template <typename Keys>
ContentBox ScanBox(const Keys& keys, const Rows& rows, int width, int height) {
  ContentBox box{0, 0, width - 1, height - 1};
  // A row whose bytes repeat those of the row scanned before it is border too: frames and
  // margins are mostly such rows, and comparing them is cheaper than the rule. The column
  // scans pass over the rows marked here.
  std::vector<uint8_t> repeats(static_cast<size_t>(std::max(height, 0)), 0);
  const auto row_bytes = static_cast<size_t>((int64_t{width} * Keys::kBitsPerPixel + 7) / 8);
  auto same_rows = [&](int y, int other) {
    return width > 0 && std::memcmp(rows[y], rows[other], row_bytes) == 0;
  };
  bool content_row = false;
  for (int y = 0; y < height && !content_row; ++y) {
    box.top = y;
    if (y > 0 && same_rows(y, y - 1)) {
      repeats[y] = 1;
      continue;
    }
    content_row = RowOfKeysHasContent(keys, rows[y], width);
  }
  // Without a content row from the top there is none from the bottom either: that scan
  // would read every row again to end on row 0.
  box.bottom = 0;
  for (int y = height - 1; y >= 0 && content_row; --y) {
    box.bottom = y;
    if (y < height - 1 && same_rows(y, y + 1)) {
      repeats[y + 1] = 1;
      continue;
    }
    if (RowOfKeysHasContent(keys, rows[y], width)) break;
  }
  // The first content column from the left or from the right, block by block, or -1.
  auto first_content_column = [&](bool from_right) {
    for (int done = 0; done < width; done += kColumnBlock) {
      const int size = std::min(kColumnBlock, width - done);
      const int x0 = from_right ? width - done - size : done;
      const int64_t x =
          FirstContentInBlock(keys, rows, height, x0, size, from_right, repeats.data());
      if (x >= 0) return static_cast<int>(x);
    }
    return -1;
  };
  // Without a content column the scans end on the far side: left at W - 1, right at 0.
  const int left = first_content_column(false);
  box.left = left >= 0 ? left : std::max(width - 1, 0);
  box.right = left >= 0 ? first_content_column(true) : std::min(width - 1, 0);
  return box;
}

}  // namespace

int64_t RunThreshold(int64_t n) {
  return 9 * n / 10;
}

bool RowHasContent(TBitmap& bitmap, int y) {
  // Short lines are border whatever their pixels; lines outside the bitmap read as one
  // invalid colour throughout, which is border too.
  if (bitmap.Width() < 2 || y < 0 || y >= bitmap.Height()) return false;
  const Rows rows(bitmap);
  if (rows.first == nullptr) return false;
  return VisitKeys(
      bitmap, [&](const auto& keys) { return RowOfKeysHasContent(keys, rows[y], bitmap.Width()); });
}

bool ColumnHasContent(TBitmap& bitmap, int x) {
  if (bitmap.Height() < 2 || x < 0 || x >= bitmap.Width()) return false;
  const Rows rows(bitmap);
  if (rows.first == nullptr) return false;
  const std::vector<uint8_t> no_repeats(static_cast<size_t>(bitmap.Height()), 0);
  return VisitKeys(bitmap, [&](const auto& keys) {
    return FirstContentInBlock(keys, rows, bitmap.Height(), x, 1, false, no_repeats.data()) >= 0;
  });
}

ContentBox FindContentBox(TBitmap& bitmap) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const Rows rows(bitmap);
  if (rows.first == nullptr) {
    // No pixels to read (an empty bitmap): every line is border.
    return ContentBox{width > 0 ? width - 1 : 0, height > 0 ? height - 1 : 0, width > 0 ? 0 : -1,
                      height > 0 ? 0 : -1};
  }
  return VisitKeys(bitmap, [&](const auto& keys) { return ScanBox(keys, rows, width, height); });
}

void CropToBox(TBitmap& source, TBitmap& dest, const ContentBox& box) {
  // The crop in place ends in the state the copy below leaves: both bitmaps hold the box,
  // sharing it, in the source's format, table, resolution, alpha and transparency.
  const platform::TRect rect = platform::Rect(box.left, box.top, box.right + 1, box.bottom + 1);
  // Fixed before the crop: left unset, it would follow the cropped image's corner pixel.
  if (source.Transparent()) source.SetTransparentColor(source.TransparentColor());
  if (source.CropInPlace(rect)) {
    dest.Assign(source);
    return;
  }
  dest.SetPixelFormat(source.PixelFormat());
  // The format's default table would map every colour to its nearest entry; the source's
  // own table keeps every pixel's colour (and the palette alphas its reserved bytes hold).
  dest.SetColourTable(source.ColourTable());
  dest.SetResolution(source.Resolution());
  dest.SetAlphaFormat(source.AlphaFormat());
  dest.SetTransparent(source.Transparent());
  if (source.Transparent()) dest.SetTransparentColor(source.TransparentColor());
  dest.SetWidth(box.right - box.left + 1);
  dest.SetHeight(box.bottom - box.top + 1);
  dest.Canvas().CopyRect(platform::Rect(0, 0, dest.Width(), dest.Height()), source.Canvas(), rect);
  source.Assign(dest);
}

}  // namespace trim
