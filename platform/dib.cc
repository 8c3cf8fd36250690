/*
 * Builds and reads the in-memory pixel images (Dib) that the BMP reader and writer pass around.
 * Format helpers describe a layout (depth, colour masks or colour table). A Dib either owns a
 * PixelBlock (Allocate, Adopt) or points at caller-owned bits with a default-made block (Wrap,
 * WrapInfo). Rows step by a stride rounded up to 4 bytes. Raw pixel values move in and out of a
 * row by depth, and are turned into COLORREF colours and back through the table or the masks.
 */
#include "platform/dib.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/packed_pixels.h"
#include "platform/pixel_memory.h"

namespace platform {

namespace {

// One colour channel of a masked pixel, widened or narrowed to 8 bits.
uint8_t ExpandChannel(uint32_t value, uint32_t mask) {
  // Worked example: the 5-bit mask 0x7C00 and value 0x7C00 give c = 31; replication gives 31, then
  // 1023 over 10 bits, and 1023 >> 2 = 255. Masks of 8 bits or more keep only their top 8 bits.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  uint32_t c = (value & mask) >> shift;
  if (width >= 8) return static_cast<uint8_t>(c >> (width - 8));
  // Replicate the high bits into the low ones, so the brightest value becomes 255.
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << width) | c;
    filled += width;
  }
  return static_cast<uint8_t>(out >> (filled - 8));
}

uint32_t NarrowChannel(uint8_t level, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  // The inverse of ExpandChannel, keeping the channel's top bits: level 255 under 0x7C00 gives 255
  // >> 3 = 31, shifted to 0x7C00. Masks wider than 8 bits get zero low bits.
  uint32_t c = width >= 8 ? static_cast<uint32_t>(level) << (width - 8) : level >> (8 - width);
  return (c << shift) & mask;
}

}  // namespace

DibFormat DirectFormat(int bits) {
  DibFormat format;
  format.bits = bits;
  // Only 16 bits gets the 5-5-5 masks; any other depth passed here gets 8-bit red, green and blue
  // masks. bitfields stays at its default.
  if (bits == 16) {
    format.red_mask = 0x7C00;
    format.green_mask = 0x03E0;
    format.blue_mask = 0x001F;
  } else {
    format.red_mask = 0xFF0000;
    format.green_mask = 0x00FF00;
    format.blue_mask = 0x0000FF;
  }
  return format;
}

BITMAPINFO TopDownInfo32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height marks rows stored top-down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

DibFormat Rgb565Format() {
  DibFormat format;
  format.bits = 16;
  format.red_mask = 0xF800;
  format.green_mask = 0x07E0;
  format.blue_mask = 0x001F;
  format.bitfields = true;
  return format;
}

DibFormat IndexedFormat(int bits, std::vector<RGBQUAD> colours) {
  DibFormat format;
  format.bits = bits;
  format.colours = std::move(colours);
  return format;
}

DibFormat MonochromeFormat() {
  DibFormat format = IndexedFormat(1, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}});
  format.monochrome = true;
  return format;
}

int64_t DibStride(int64_t width, int bits) {
  // Rows round up to whole 32-bit words. Width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes;
  // width 10 at 1 bit gives 4.
  return (width * bits + 31) / 32 * 4;
}

uint8_t RowEndMask(int64_t width, int bits) {
  const int spare = static_cast<int>(width * bits % 8);
  // spare counts the bits the last pixels occupy in the row's final byte, and the mask keeps those
  // high-order bits. Width 3 at 4 bits gives 12 % 8 = 4 and 0xFF << 4, truncated to 0xF0.
  return static_cast<uint8_t>(spare == 0 ? 0xFF : 0xFF << (8 - spare));
}

bool ContiguousMask(uint32_t mask) {
  if (mask == 0) return true;
  const uint32_t run = mask >> std::countr_zero(mask);
  // Shifting out the trailing zeros leaves a run of ones exactly when run + 1 is a power of two.
  // 0x07E0 gives 0x3F, and 0x3F & 0x40 = 0 (true); 0x5 gives 5 & 6 = 4 (false).
  return (run & (run + 1)) == 0;
}

Dib::Dib(int width, int height, DibFormat format, bool top_down, uint8_t* bits, PixelBlock storage)
    : width_(width),
      height_(height),
      stride_(DibStride(width, format.bits)),
      top_down_(top_down),
      format_(std::move(format)),
      bits_(bits),
      storage_(std::move(storage)) {}

Dib::~Dib() = default;

std::unique_ptr<Dib> Dib::Allocate(int width, int height, DibFormat format, bool top_down) {
  if (width <= 0 || height <= 0) return nullptr;
  const int64_t stride = DibStride(width, format.bits);
  // Refuses sizes whose stride * height would overflow int64_t.
  if (stride > INT64_MAX / height) return nullptr;
  // Fresh zero pages for large blocks, so rows cost memory only once written.
  PixelBlock block = PixelBlock::Allocate(static_cast<size_t>(stride * height));
  if (block.Empty()) return nullptr;
  return Adopt(width, height, std::move(format), top_down, std::move(block));
}

std::unique_ptr<Dib> Dib::Adopt(int width, int height, DibFormat format, bool top_down,
                                PixelBlock block) {
  if (width <= 0 || height <= 0 || block.Empty()) return nullptr;
  uint8_t* bits = block.Data();
  return std::unique_ptr<Dib>(
      new Dib(width, height, std::move(format), top_down, bits, std::move(block)));
}

bool Dib::CropInPlace(int left, int top, int width, int height) {
  const int bits = format_.bits;
  if (storage_.Empty() || left < 0 || top < 0 || width <= 0 || height <= 0 ||
      left > width_ - width || top > height_ - height || (int64_t{left} * bits) % 8 != 0) {
    return false;
  }
  const int64_t offset = int64_t{left} * bits / 8;
  // A mapped block cannot be rewritten, so only the start pointer and size change. stride_ stays,
  // so rows still step over the file's full width.
  if (storage_.Mapped()) {
    // The first row in memory: the top one of top-down rows, else the bottom one.
    bits_ = const_cast<uint8_t*>(Row(top_down_ ? top : top + height - 1)) + offset;
    width_ = width;
    height_ = height;
    cut_from_file_ = true;
    return true;
  }
  // An owned block is compacted to the narrower stride.
  const int64_t stride = DibStride(width, bits);
  const int64_t used = (int64_t{width} * bits + 7) / 8;
  const uint8_t spare_mask = platform::RowEndMask(width, bits);
  // Every row moves to a lower address (or stays), so going up through memory never
  // overwrites a row still to be moved.
  for (int k = 0; k < height; ++k) {
    // k walks memory order: top to bottom for top-down rows, bottom to top otherwise.
    const int r = top_down_ ? k : height - 1 - k;  // row index from the top
    uint8_t* to = bits_ + stride * (top_down_ ? r : height - 1 - r);
    // stride_ is updated only after the loop, so the source rows are still found with the old
    // layout.
    const uint8_t* from = Row(top + r) + offset;
    std::memmove(to, from, static_cast<size_t>(used));
    // Clears bits past the last kept pixel in the final byte and zeroes the row's padding, as in a
    // fresh Dib.
    to[used - 1] &= spare_mask;
    std::memset(to + used, 0, static_cast<size_t>(stride - used));
  }
  width_ = width;
  height_ = height;
  stride_ = stride;
  return true;
}

std::unique_ptr<Dib> Dib::Wrap(int width, int height, DibFormat format, bool top_down,
                               uint8_t* bits) {
  if (width <= 0 || height <= 0 || bits == nullptr) return nullptr;
  return std::unique_ptr<Dib>(
      new Dib(width, height, std::move(format), top_down, bits, PixelBlock{}));
}

std::unique_ptr<Dib> Dib::WrapInfo(const BITMAPINFO& info, const void* bits) {
  const BITMAPINFOHEADER& header = info.bmiHeader;
  const int width = header.biWidth;
  // Negating in 64 bits avoids overflow when biHeight is INT32_MIN.
  const int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight)
                                             : static_cast<int64_t>(header.biHeight);
  if (width <= 0 || height <= 0 || height > INT32_MAX) return nullptr;
  DibFormat format;
  switch (header.biBitCount) {
    case 1:
    case 4:
    case 8: {
      if (header.biCompression != BI_RGB) return nullptr;
      const uint32_t full = 1u << header.biBitCount;
      const uint32_t used =
          header.biClrUsed == 0 || header.biClrUsed > full ? full : header.biClrUsed;
      format = IndexedFormat(header.biBitCount,
                             std::vector<RGBQUAD>(info.bmiColors, info.bmiColors + used));
      break;
    }
    case 16:
    case 24:
    case 32:
      format = DirectFormat(header.biBitCount);
      // BI_BITFIELDS is taken only at 16 and 32 bits; at 24 bits it falls to the next test and
      // returns null.
      if (header.biCompression == BI_BITFIELDS && header.biBitCount != 24) {
        uint32_t masks[3];
        std::memcpy(masks, info.bmiColors, sizeof masks);
        format.red_mask = masks[0];
        format.green_mask = masks[1];
        format.blue_mask = masks[2];
        format.bitfields = true;
      } else if (header.biCompression != BI_RGB) {
        return nullptr;
      }
      break;
    default:
      return nullptr;
  }
  return Wrap(width, static_cast<int>(height), std::move(format), header.biHeight < 0,
              static_cast<uint8_t*>(const_cast<void*>(bits)));
}

std::unique_ptr<Dib> Dib::Clone() const {
  auto copy = Allocate(width_, height_, format_, top_down_);
  if (!copy) return copy;
  // A packed image copies as one block; otherwise (for example after a mapped crop) rows are
  // copied one by one into the fresh stride.
  if (Packed()) {
    std::memcpy(copy->bits_, bits_, static_cast<size_t>(ByteSize()));
    return copy;
  }
  // A view: its rows only, with the spare bits of the last byte cleared as in a fresh Dib.
  const int64_t used = RowBytes();
  const uint8_t end_mask = RowEndMask();
  for (int y = 0; y < height_; ++y) {
    uint8_t* to = copy->Row(y);
    std::memcpy(to, Row(y), static_cast<size_t>(used));
    to[used - 1] &= end_mask;
  }
  return copy;
}

// Gives raw values: table indices, or little-endian pixel words with their masks unapplied. out
// must hold count values, and depths not listed leave it untouched.
void ReadPixelValues(const Dib& dib, int y, int x0, int count, uint32_t* out) {
  const uint8_t* row = dib.Row(y);
  switch (dib.Format().bits) {
    case 1:
      for (int i = 0; i < count; ++i)
        out[i] = PackedPixel(row, x0 + i, 1);
      break;
    case 4:
      for (int i = 0; i < count; ++i)
        out[i] = PackedPixel(row, x0 + i, 4);
      break;
    case 8:
      for (int i = 0; i < count; ++i)
        out[i] = row[x0 + i];
      break;
    case 16:
      for (int i = 0; i < count; ++i) {
        const uint8_t* p = row + 2 * static_cast<int64_t>(x0 + i);
        out[i] = static_cast<uint32_t>(p[0] | (p[1] << 8));
      }
      break;
    case 24:
      for (int i = 0; i < count; ++i) {
        const uint8_t* p = row + 3 * static_cast<int64_t>(x0 + i);
        out[i] = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      }
      break;
    case 32:
      std::memcpy(out, row + 4 * static_cast<int64_t>(x0), 4 * static_cast<size_t>(count));
      break;
  }
}

// The inverse of ReadPixelValues. Values are truncated to the depth, so callers pass values that
// fit.
void WritePixelValues(Dib& dib, int y, int x0, int count, const uint32_t* values) {
  uint8_t* row = dib.Row(y);
  switch (dib.Format().bits) {
    case 1:
      for (int i = 0; i < count; ++i)
        SetPackedPixel(row, x0 + i, 1, values[i]);
      break;
    case 4:
      for (int i = 0; i < count; ++i)
        SetPackedPixel(row, x0 + i, 4, values[i]);
      break;
    case 8:
      for (int i = 0; i < count; ++i)
        row[x0 + i] = static_cast<uint8_t>(values[i]);
      break;
    case 16:
      for (int i = 0; i < count; ++i) {
        uint8_t* p = row + 2 * static_cast<int64_t>(x0 + i);
        p[0] = static_cast<uint8_t>(values[i]);
        p[1] = static_cast<uint8_t>(values[i] >> 8);
      }
      break;
    case 24:
      for (int i = 0; i < count; ++i) {
        uint8_t* p = row + 3 * static_cast<int64_t>(x0 + i);
        p[0] = static_cast<uint8_t>(values[i]);
        p[1] = static_cast<uint8_t>(values[i] >> 8);
        p[2] = static_cast<uint8_t>(values[i] >> 16);
      }
      break;
    case 32:
      std::memcpy(row + 4 * static_cast<int64_t>(x0), values, 4 * static_cast<size_t>(count));
      break;
  }
}

COLORREF ValueToColour(const DibFormat& format, uint32_t value) {
  if (format.Indexed()) {
    // An index beyond the table reads as black (0).
    if (value >= format.colours.size()) return 0;
    const RGBQUAD& entry = format.colours[value];
    return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
  return RGB(ExpandChannel(value, format.red_mask), ExpandChannel(value, format.green_mask),
             ExpandChannel(value, format.blue_mask));
}

uint32_t NearestColourIndex(const RGBQUAD* colours, size_t count, COLORREF colour) {
  const int red = GetRValue(colour);
  const int green = GetGValue(colour);
  const int blue = GetBValue(colour);
  uint32_t best = 0;
  // Squared Euclidean distance in RGB. Ties keep the lowest index, an exact match stops the
  // search, and a count of 0 gives index 0.
  int best_distance = 1 << 30;
  for (uint32_t i = 0; i < count; ++i) {
    const int dr = colours[i].rgbRed - red;
    const int dg = colours[i].rgbGreen - green;
    const int db = colours[i].rgbBlue - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
      if (distance == 0) break;
    }
  }
  return best;
}

uint32_t ColourToValue(const DibFormat& format, COLORREF colour) {
  // Indexed formats pick the nearest table entry. Direct formats narrow each channel into its
  // mask; any alpha bits stay 0.
  if (format.Indexed()) return NearestColourIndex(format.colours, colour);
  return NarrowChannel(GetRValue(colour), format.red_mask) |
         NarrowChannel(GetGValue(colour), format.green_mask) |
         NarrowChannel(GetBValue(colour), format.blue_mask);
}

bool SameLayout(const DibFormat& a, const DibFormat& b) {
  if (a.bits != b.bits || a.monochrome != b.monochrome) return false;
  // Monochrome indexed formats match whatever their tables. Direct formats compare only the red,
  // green and blue masks, not alpha or the bitfields flag.
  if (a.Indexed()) return a.monochrome || a.colours == b.colours;
  return a.red_mask == b.red_mask && a.green_mask == b.green_mask && a.blue_mask == b.blue_mask;
}

}  // namespace platform
