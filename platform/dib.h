// Device-independent bitmaps: pixel memory described by a format. Every bitmap of the
// platform layer, device-dependent or not, is one of these, since there is no display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi_types.h"
#include "platform/pixel_memory.h"

namespace platform {

struct DibFormat {
  int bits = 32;  // bits per pixel: 1, 4, 8, 16, 24 or 32
  // Red, green and blue masks of 16- and 32-bit pixels (always set for those depths).
  uint32_t red_mask = 0;
  uint32_t green_mask = 0;
  uint32_t blue_mask = 0;
  uint32_t alpha_mask = 0;
  // The pixel layout was declared by bit fields rather than implied by the depth.
  bool bitfields = false;
  // The colour table of 1-, 4- and 8-bit pixels; pixel values beyond it show black.
  std::vector<RGBQUAD> colours;
  // A one-plane device bitmap: its pixels are 0 and 1 and take their colours from the
  // device contexts of a blit (text colour and background colour).
  bool monochrome = false;

  bool Indexed() const { return bits <= 8; }
};

// The standard layouts: 5-5-5 for 16 bits, 8-8-8 for 24 and 32 bits, no colour table.
DibFormat DirectFormat(int bits);
// The description of width x height 32-bit pixels in the plain layout, rows top-down: the
// working bitmaps of drawing and of images with alpha.
BITMAPINFO TopDownInfo32(int width, int height);
// 16 bits in the 5-6-5 layout, declared by bit fields.
DibFormat Rgb565Format();
DibFormat IndexedFormat(int bits, std::vector<RGBQUAD> colours);
DibFormat MonochromeFormat();

// Bytes of one row: the bits of width pixels rounded up to whole 32-bit words, in 64 bits.
int64_t DibStride(int64_t width, int bits);
// The bits of a row's last pixel byte that belong to its pixels: 0xFF unless packed pixels
// end inside the byte, whose spare bits a fresh Dib keeps zero.
uint8_t RowEndMask(int64_t width, int bits);
// True when the set bits of a colour mask are one run, or there are none.
bool ContiguousMask(uint32_t mask);

// Pixel memory with its format. Rows are kept top-down or bottom-up as the bitmap was
// described; Row(y) hides the difference (y = 0 is the top row).
class Dib {
 public:
  // Zeroed memory straight from the allocator, so untouched pages cost nothing. Returns
  // nothing when the memory cannot be had.
  static std::unique_ptr<Dib> Allocate(int width, int height, DibFormat format, bool top_down);
  // Takes over a block that holds the rows as the file stored them, stride bytes apart.
  static std::unique_ptr<Dib> Adopt(int width, int height, DibFormat format, bool top_down,
                                    PixelBlock block);
  // A view of pixel memory that somebody else owns.
  static std::unique_ptr<Dib> Wrap(int width, int height, DibFormat format, bool top_down,
                                   uint8_t* bits);
  // A view of the pixels that a BITMAPINFO describes; nothing when it describes no layout
  // this layer knows.
  static std::unique_ptr<Dib> WrapInfo(const BITMAPINFO& info, const void* bits);

  ~Dib();
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes from one row to the next: DibStride of the width, or more for a crop of a mapped
  // file, whose rows stay where the file has them.
  int64_t Stride() const { return stride_; }
  // The pixels are one block of their own: rows side by side with the standard stride, and
  // not a crop of a mapped file, whose bytes past each row's pixels are the file's.
  bool Packed() const { return !cut_from_file_ && stride_ == DibStride(width_, format_.bits); }
  // Bytes of one row that hold pixels.
  int64_t RowBytes() const { return (int64_t{width_} * format_.bits + 7) / 8; }
  uint8_t RowEndMask() const { return platform::RowEndMask(width_, format_.bits); }
  bool TopDown() const { return top_down_; }
  const DibFormat& Format() const { return format_; }
  DibFormat& Format() { return format_; }
  uint8_t* Bits() { return bits_; }
  const uint8_t* Bits() const { return bits_; }
  // The size of the pixels laid out with the standard stride: a packed Dib's whole block,
  // and the image size a file records.
  int64_t ByteSize() const { return DibStride(width_, format_.bits) * height_; }
  // False when the file under a mapped block was cut short while mapped (see PixelBlock).
  bool Intact() const { return storage_.Intact(); }
  bool CheckIntact() const { return storage_.CheckIntact(); }

  uint8_t* Row(int y) { return bits_ + stride_ * (top_down_ ? y : height_ - 1 - y); }
  const uint8_t* Row(int y) const { return bits_ + stride_ * (top_down_ ? y : height_ - 1 - y); }

  // A deep copy with the same format and orientation; nothing when memory runs out.
  std::unique_ptr<Dib> Clone() const;

  // Keeps only the rectangle, moving its rows down within the memory this Dib owns (the
  // rest of the block stays allocated): the result is laid out as a fresh Dib of that size,
  // padding and spare bits zero. A mapped file is not written (that would copy every page):
  // the Dib becomes a view of the rectangle with the file's stride. Returns false, changing
  // nothing, for memory it does not own or a left edge inside a byte of packed pixels.
  bool CropInPlace(int left, int top, int width, int height);

 private:
  Dib(int width, int height, DibFormat format, bool top_down, uint8_t* bits, PixelBlock storage);

  int width_;
  int height_;
  int64_t stride_;
  bool top_down_;
  DibFormat format_;
  uint8_t* bits_;
  PixelBlock storage_;  // empty for a view of memory somebody else owns
  // A view of a rectangle of a mapped file: the spare bits and padding of each row hold the
  // pixels cut off beside it and the file's padding, not zeros.
  bool cut_from_file_ = false;
};

// Pixel values: a colour-table index, a 0/1 monochrome bit, or the raw 16-, 24-
// (blue | green << 8 | red << 16) or 32-bit word.
void ReadPixelValues(const Dib& dib, int y, int x0, int count, uint32_t* out);
void WritePixelValues(Dib& dib, int y, int x0, int count, const uint32_t* values);

// The colour a pixel value shows. Monochrome values need the device context's colours
// and are not handled here.
COLORREF ValueToColour(const DibFormat& format, uint32_t value);
// The pixel value of the format nearest to a colour.
uint32_t ColourToValue(const DibFormat& format, COLORREF colour);
// The first colour-table entry nearest to a colour (squared distance over red, green, blue).
uint32_t NearestColourIndex(const RGBQUAD* colours, size_t count, COLORREF colour);
inline uint32_t NearestColourIndex(const std::vector<RGBQUAD>& colours, COLORREF colour) {
  return NearestColourIndex(colours.data(), colours.size(), colour);
}

// Same pixel layout and colours, so values can be copied unchanged.
bool SameLayout(const DibFormat& a, const DibFormat& b);

}  // namespace platform
