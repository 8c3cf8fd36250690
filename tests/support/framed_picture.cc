/*
 * Composes test pictures sample by sample and turns them into PNG data without the codec.
 * FramedPicture fills a Picture at the file's bit depth. RawImageData walks the scanlines that
 * ScanlinesOf lists, for the whole image or for the Adam7 passes, and packs their samples behind a
 * filter byte. PngOf puts the header, an optional palette and caller-given chunks around that
 * data, cut into IDAT chunks.
 */
#include "tests/support/framed_picture.h"

#include <ostream>
#include <span>

namespace tests {

namespace {

struct PassGeometry {
  uint32_t x0, y0, dx, dy;
};
constexpr PassGeometry kWholeImage[] = {{0, 0, 1, 1}};
constexpr PassGeometry kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t channel) {
  uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (channel * 0x9E3779B9u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 12);
}

}  // namespace

void PrintTo(const Format& format, std::ostream* out) {
  *out << "colour type " << int{format.colour_type} << " at " << int{format.bit_depth} << " bits";
}

std::vector<Scanline> ScanlinesOf(uint32_t width, uint32_t height, bool interlaced) {
  std::vector<Scanline> lines;
  for (const PassGeometry& pass : interlaced ? std::span<const PassGeometry>(kAdam7)
                                             : std::span<const PassGeometry>(kWholeImage)) {
    // A pass with no column inside the image is skipped whole, and one whose first row is past the
    // height adds nothing, so empty passes get no filter byte.
    if (pass.x0 >= width) continue;
    // Rounds up the pixels from x0 on in steps of dx: width 5 in the pass starting at 4 with step
    // 8 gives (5 - 4 + 7) / 8 = 1.
    const uint32_t count = (width - pass.x0 + pass.dx - 1) / pass.dx;
    for (uint32_t y = pass.y0; y < height; y += pass.dy)
      lines.push_back({y, pass.x0, pass.dx, count});
  }
  return lines;
}

Picture FramedPicture(Format format, uint32_t width, uint32_t height, Frame frame) {
  Picture picture{format, width, height, {}, {}};
  const uint32_t depth = format.bit_depth;
  const bool indexed = format.colour_type == 3;
  if (indexed) {
    // Fewer entries than the bit depth allows at 8 bits; distinct reds make distinct colours.
    const uint32_t entries = depth == 8 ? 200 : 1u << depth;
    for (uint32_t i = 0; i < entries; ++i) {
      picture.palette.push_back({static_cast<uint8_t>(30 + 53 * i),
                                 static_cast<uint8_t>(120 + 101 * i),
                                 static_cast<uint8_t>(200 + 29 * i)});
    }
  }
  const int channels = picture.Channels();
  const bool has_alpha = format.colour_type == 4 || format.colour_type == 6;
  // Indexed pictures draw from the palette's entries; 16-bit samples draw their high byte from 256
  // levels and get a low byte of noise later.
  const uint32_t levels =
      indexed ? static_cast<uint32_t>(picture.palette.size()) : (depth == 16 ? 256 : 1u << depth);
  constexpr uint8_t kFrameColour[] = {250, 240, 10};
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint16_t> row;
    for (uint32_t x = 0; x < width; ++x) {
      const bool in_frame =
          x < frame.left || x >= width - frame.right || y < frame.top || y >= height - frame.bottom;
      for (int c = 0; c < channels; ++c) {
        const bool alpha = has_alpha && c == channels - 1;
        uint32_t value;
        // This test comes first, so for colour type 6 the alpha channel never indexes
        // kFrameColour, which has three entries.
        if (in_frame && (alpha || indexed)) {
          value = 0;
        } else if (in_frame) {
          value = channels >= 3 ? kFrameColour[c] : levels - 1;
        } else if (levels == 2) {
          // With two levels the pattern alternates, so 1-bit images still hold both values.
          value = (x + y + c) % 2;
        } else {
          value = Hash(x, y, c) % (alpha ? 256 : levels);
        }
        if (depth == 16) value = (value << 8) | (Hash(y, x, c + 7) & 0xFF);
        row.push_back(static_cast<uint16_t>(value));
      }
    }
    picture.samples.push_back(row);
  }
  return picture;
}

Bytes RawImageData(const Picture& picture, bool interlaced) {
  const int depth = picture.format.bit_depth;
  Bytes raw;
  for (const Scanline& line : ScanlinesOf(picture.width, picture.height, interlaced)) {
    // Filter type 0 before each scanline.
    raw.push_back(0);
    uint32_t bits = 0;
    int bit_count = 0;
    for (uint32_t i = 0; i < line.count; ++i) {
      for (int c = 0; c < picture.Channels(); ++c) {
        const uint16_t sample = picture.Sample(line.x0 + i * line.dx, line.y, c);
        if (depth == 16) {
          raw.push_back(static_cast<uint8_t>(sample >> 8));
          raw.push_back(static_cast<uint8_t>(sample));
          continue;
        }
        // Samples below 16 bits are packed from the high bits down; at depths 1, 2, 4 and 8 a byte
        // fills exactly after a whole sample.
        bits = (bits << depth) | sample;
        bit_count += depth;
        if (bit_count == 8) {
          raw.push_back(static_cast<uint8_t>(bits));
          bits = 0;
          bit_count = 0;
        }
      }
    }
    // A partial last byte is padded with zero bits on the right: three 2-bit samples a, b, c give
    // (a << 6) | (b << 4) | (c << 2).
    if (bit_count > 0) raw.push_back(static_cast<uint8_t>(bits << (8 - bit_count)));
  }
  return raw;
}

Bytes PaletteData(const Picture& picture) {
  Bytes data;
  for (const Rgb& entry : picture.palette)
    data.insert(data.end(), entry.begin(), entry.end());
  return data;
}

PngBuilder PngOf(const Picture& picture, bool interlaced, const Bytes& before_palette,
                 const Bytes& after_palette) {
  PngBuilder builder;
  builder.Ihdr(picture.width, picture.height, picture.format.bit_depth, picture.format.colour_type,
               interlaced ? 1 : 0);
  builder.Raw(before_palette);
  if (!picture.palette.empty()) builder.Chunk("PLTE", PaletteData(picture));
  builder.Raw(after_palette);
  // The 100-byte pieces give readers many IDAT chunks; no IEND is written, so the caller can still
  // append chunks to the builder.
  builder.Idat(RawImageData(picture, interlaced), 100);
  return builder;
}

}  // namespace tests
