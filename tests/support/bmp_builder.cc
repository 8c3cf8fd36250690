/*
 * Builds BMP files in memory for tests. BuildBmp lays a BmpFixture out as the 14-byte file header,
 * the info header cut to its declared size, any masks that do not fit inside it, the palette, a
 * filler gap and the pixels. NoisyBmp, PackRows and FramedBmp make fixtures or packed pixel rows
 * for it, and TestColours makes a palette.
 */
#include "tests/support/bmp_builder.h"

#include "platform/bytes.h"
#include "platform/dib.h"
#include "tests/support/fixture_dump.h"

namespace tests {

namespace {

// Only these header sizes carry colour masks inside the header, starting at offset 40.
bool WindowsV2OrLater(uint32_t size) {
  return size == 52 || size == 56 || size == 108 || size == 124;
}

void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
  const size_t at = out.size();
  out.resize(at + 4);
  platform::StoreLe32(out.data() + at, value);
}

}  // namespace

BmpFixture NoisyBmp(int width, int bits, const std::vector<uint32_t>& masks, int extra_rows,
                    bool top_down) {
  const int64_t stride = platform::DibStride(width, bits);
  // Enough whole rows to reach kMappedBytes, plus extra_rows. A negative height marks rows stored
  // top to bottom.
  const int height = static_cast<int>(kMappedBytes / stride + extra_rows);
  BmpFixture fixture;
  fixture.width = width;
  fixture.height = top_down ? -height : height;
  fixture.bits = static_cast<uint16_t>(bits);
  if (!masks.empty()) {
    fixture.compression = platform::BI_BITFIELDS;
    fixture.masks = masks;
  }
  fixture.pixels.resize(static_cast<size_t>(stride * height));
  // A fixed-seed xorshift generator, so equal arguments always give equal pixel bytes.
  uint32_t state = 2463534242u;
  for (uint8_t& byte : fixture.pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return fixture;
}

std::vector<uint8_t> BuildBmp(const BmpFixture& f) {
  // put32 and put16 take offsets into the info header, which starts after the 14-byte file header.
  // A field past header_size is dropped, so a short header simply lacks it.
  std::vector<uint8_t> out(14 + size_t{f.header_size}, 0);
  // Stores a field only where the header has room for it.
  auto put32 = [&](size_t at, uint32_t value) {
    if (at + 4 <= f.header_size) platform::StoreLe32(out.data() + 14 + at, value);
  };
  auto put16 = [&](size_t at, uint16_t value) {
    if (at + 2 <= f.header_size) platform::StoreLe16(out.data() + 14 + at, value);
  };
  put32(0, f.header_size);
  // A 12-byte header has 16-bit width, height, planes and bits and nothing more. Larger headers
  // use 32-bit width and height and leave offsets 20 and 36 zero.
  if (f.header_size == 12) {
    put16(4, static_cast<uint16_t>(f.width));
    put16(6, static_cast<uint16_t>(f.height));
    put16(8, f.planes);
    put16(10, f.bits);
  } else {
    put32(4, static_cast<uint32_t>(f.width));
    put32(8, static_cast<uint32_t>(f.height));
    put16(12, f.planes);
    put16(14, f.bits);
    put32(16, f.compression);
    put32(24, static_cast<uint32_t>(f.x_pels_per_metre));
    put32(28, static_cast<uint32_t>(f.y_pels_per_metre));
    put32(32, f.colours_used);
  }
  size_t masks_inside = 0;
  if (WindowsV2OrLater(f.header_size)) {
    // Masks go into the header while they fit. With header_size 52 and three masks, the ends 44,
    // 48 and 52 are all within 52, so nothing is appended. With size 40 none go inside, and all
    // three follow the header.
    while (masks_inside < f.masks.size() && 40 + 4 * (masks_inside + 1) <= f.header_size) {
      put32(40 + 4 * masks_inside, f.masks[masks_inside]);
      ++masks_inside;
    }
  }

  for (size_t i = masks_inside; i < f.masks.size(); ++i)
    AppendLe32(out, f.masks[i]);
  for (const platform::RGBQUAD& c : f.colours) {
    out.push_back(c.rgbBlue);
    out.push_back(c.rgbGreen);
    out.push_back(c.rgbRed);
    // Palette entries take three bytes after a 12-byte header and four otherwise.
    if (f.header_size != 12) out.push_back(c.rgbReserved);
  }
  out.resize(out.size() + f.gap, 0xEE);
  // The pixel offset defaults to where the pixels start, after the gap. A set offset replaces it
  // and may point anywhere.
  const uint32_t offset = f.offset.value_or(static_cast<uint32_t>(out.size()));
  out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  out[0] = 'B';
  out[1] = 'M';
  platform::StoreLe32(out.data() + 2, static_cast<uint32_t>(out.size()));
  platform::StoreLe32(out.data() + 10, offset);
  DumpFixture(".bmp", out);
  return out;
}

std::vector<uint8_t> PackRows(int bits, const std::vector<std::vector<uint32_t>>& rows) {
  std::vector<uint8_t> out;
  for (const std::vector<uint32_t>& row : rows) {
    const size_t stride = static_cast<size_t>(platform::DibStride(row.size(), bits));
    const size_t at = out.size();
    out.resize(at + stride, 0);
    uint8_t* p = out.data() + at;
    for (size_t x = 0; x < row.size(); ++x) {
      const uint32_t v = row[x];
      switch (bits) {
        case 1:
          // One-bit pixels fill each byte from its top bit: x = 0 sets bit 7 of the first byte,
          // and x = 9 sets bit 6 of the second.
          p[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          // Even x takes the high nibble, odd x the low one.
          p[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        default:
          // Wider pixels are stored low byte first, so 0x112233 at 24 bits becomes 33 22 11.
          for (int b = 0; b < bits / 8; ++b)
            p[x * (bits / 8) + b] = static_cast<uint8_t>(v >> (8 * b));
          break;
      }
    }
  }
  return out;
}

std::vector<uint8_t> FramedBmp(int width, int height) {
  // Draws a one-pixel white frame around a varied interior. With a width or height below 3, the
  // whole image is white.
  std::vector<std::vector<uint32_t>> rows(height, std::vector<uint32_t>(width, 0xFFFFFF));
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x)
      rows[y][x] = static_cast<uint32_t>((x * 7919 + y * 104729) & 0xFFFFFF);
  }
  BmpFixture fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.pixels = PackRows(24, rows);
  return BuildBmp(fixture);
}

std::vector<platform::RGBQUAD> TestColours(int count) {
  std::vector<platform::RGBQUAD> colours(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    colours[i] = platform::RGBQUAD{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 3 + 1), 0};
  }
  return colours;
}

}  // namespace tests
