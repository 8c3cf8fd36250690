// Test pictures composed sample by sample, framed by a uniform border, and PNG files made
// of them from raw scanlines, so that tests of the tool do not lean on the codec itself.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "tests/support/png_builder.h"
#include "tests/support/png_test_support.h"

namespace tests {

using Rgb = std::array<uint8_t, 3>;

// One scanline of the image data: the pixels x0, x0 + dx, ... (count of them) of row y.
struct Scanline {
  uint32_t y, x0, dx, count;
};

// The scanlines of an image in the order the image data holds them.
std::vector<Scanline> ScanlinesOf(uint32_t width, uint32_t height, bool interlaced);

struct Format {
  uint8_t colour_type;
  uint8_t bit_depth;
};
// Names a test parameter's format in GoogleTest's messages.
void PrintTo(const Format& format, std::ostream* out);

// Margins of a frame, in pixels.
struct Frame {
  uint32_t left, top, right, bottom;
};

// An image at its file's bit depth: samples[y][x * channels + channel].
struct Picture {
  Format format;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::vector<uint16_t>> samples;
  std::vector<Rgb> palette;  // colour type 3 only

  int Channels() const { return SamplesPerPixel(format.colour_type); }
  uint16_t Sample(uint32_t x, uint32_t y, int channel) const {
    return samples[y][x * Channels() + channel];
  }
};

// width x height: a uniform frame (white grey, palette entry 0, a yellow, alpha 0) around a
// varied pattern without long runs. 16-bit samples carry noise in their low bytes, frame
// included: it is lost at 8 bits, so the frame is still uniform there.
Picture FramedPicture(Format format, uint32_t width, uint32_t height, Frame frame);

// The raw image data: each scanline as filter type 0 and its packed samples.
Bytes RawImageData(const Picture& picture, bool interlaced);
Bytes PaletteData(const Picture& picture);
// Header, palette when indexed, and the image data cut into small IDAT chunks, with the
// given chunks before and after the palette.
PngBuilder PngOf(const Picture& picture, bool interlaced, const Bytes& before_palette = {},
                 const Bytes& after_palette = {});

}  // namespace tests
