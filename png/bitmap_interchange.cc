// Conversion of a PNG image to a platform bitmap and of a platform bitmap to a PNG image.
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/dib.h"
#include "platform/exception.h"
#include "platform/gdi.h"
#include "png/chunk_idat.h"
#include "png/chunk_plte.h"
#include "png/chunk_trns.h"
#include "png/png_object.h"
#include "png/swizzle.h"

namespace png {

namespace {

// The bitmap format that shows a buffer of the given bits per pixel without conversion.
bool PixelFormatForBuffer(int bits_per_pixel, platform::TPixelFormat& format) {
  switch (bits_per_pixel) {
    case 1:
      format = platform::pf1bit;
      return true;
    case 4:
      format = platform::pf4bit;
      return true;
    case 8:
      format = platform::pf8bit;
      return true;
    case 24:
      format = platform::pf24bit;
      return true;
    case 32:
      format = platform::pf32bit;
      return true;
    default:
      return false;
  }
}

// Rows of colour and their alpha plane joined into 32-bit pixels (blue, green, red, alpha).
void JoinTrueColourAlpha(const uint8_t* colour, const uint8_t* alpha, int64_t width, uint8_t* out) {
  const int64_t done = MergeBgrAlpha32(colour, alpha, out, static_cast<int32_t>(width));
  colour += 3 * done;
  out += 4 * done;
  for (int64_t x = done; x < width; ++x, colour += 3, out += 4) {
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
    out[3] = alpha[x];
  }
}

void JoinGreyAlpha(const uint8_t* indices, const uint8_t* alpha, const platform::RGBQUAD* ramp,
                   int64_t width, uint8_t* out) {
  for (int64_t x = 0; x < width; ++x, out += 4) {
    const platform::RGBQUAD& level = ramp[indices[x]];
    out[0] = level.rgbBlue;
    out[1] = level.rgbGreen;
    out[2] = level.rgbRed;
    out[3] = alpha[x];
  }
}

// 32-bit pixels split into rows of colour and their alpha plane.
void SplitTrueColourAlpha(const uint8_t* pixels, int64_t width, uint8_t* colour, uint8_t* alpha) {
  const int64_t done = SplitBgrAlpha32(pixels, colour, alpha, static_cast<int32_t>(width));
  pixels += 4 * done;
  colour += 3 * done;
  for (int64_t x = done; x < width; ++x, pixels += 4, colour += 3) {
    colour[0] = pixels[0];
    colour[1] = pixels[1];
    colour[2] = pixels[2];
    alpha[x] = pixels[3];
  }
}

// The bitmap's pixels row by row, row 0 the top one, as GetObject describes them.
struct BitmapRows {
  explicit BitmapRows(const platform::DIBSECTION& section)
      : bits(static_cast<const uint8_t*>(section.dsBm.bmBits)),
        stride(section.dsBm.bmWidthBytes),
        height(section.dsBm.bmHeight),
        top_down(section.dsBmih.biHeight < 0) {}
  const uint8_t* Row(int64_t y) const { return bits + stride * (top_down ? y : height - 1 - y); }

  const uint8_t* bits;
  int64_t stride;
  int64_t height;
  bool top_down;
};

}  // namespace

platform::HBITMAP TPNGObject::AlphaBitmapOfImage() const {
  const TChunkIHDR& header = ImageHeader();
  const int64_t width = header.Width;
  const platform::BITMAPINFO info =
      platform::TopDownInfo32(static_cast<int>(header.Width), static_cast<int>(header.Height));
  void* memory = nullptr;
  const platform::HDC screen = platform::GetDC(nullptr);
  const platform::HBITMAP pixels =
      platform::CreateDIBSection(screen, &info, platform::DIB_RGB_COLORS, &memory, nullptr, 0);
  platform::ReleaseDC(nullptr, screen);
  if (!pixels) return pixels;
  auto* out = static_cast<uint8_t*>(memory);
  const bool truecolour = header.BufferBitsPerPixel() == 24;
  for (int64_t y = 0; y < header.Height; ++y, out += 4 * width) {
    if (truecolour) {
      JoinTrueColourAlpha(header.ImageRow(y), header.AlphaRow(y), width, out);
    } else {
      JoinGreyAlpha(header.ImageRow(y), header.AlphaRow(y), header.BufferInfo.bmiColors, width,
                    out);
    }
  }
  return pixels;
}

void TPNGObject::AssignTo(platform::TPersistent& dest) const {
  if (auto* png = dynamic_cast<TPNGObject*>(&dest)) {
    png->CopyFromPng(*this);
    return;
  }
  auto* bitmap = dynamic_cast<platform::TBitmap*>(&dest);
  if (bitmap == nullptr || !HasImageHeader()) {
    TGraphic::AssignTo(dest);
    return;
  }
  const TChunkIHDR& header = ImageHeader();
  const bool has_pixels = header.PixelBuffer != nullptr;
  // Alpha joins 8-bit grey levels or 24-bit colour, the layouts PNG allows with alpha; a
  // header it refuses (left by a failed load, or set by hand) goes without its alpha.
  const int bits = header.BufferBitsPerPixel();
  if (header.AlphaBuffer && has_pixels && (bits == 8 || bits == 24)) {
    // Greyscale and truecolour with alpha: 32-bit pixels whose fourth byte is the alpha.
    const platform::HBITMAP pixels = AlphaBitmapOfImage();
    if (!pixels) platform::RaiseOutOfResources();
    bitmap->SetHandle(pixels);
    bitmap->SetAlphaFormat(platform::afDefined);
    return;
  }
  const platform::HDC screen = platform::GetDC(nullptr);
  // The bitmap keeps the buffer's format and colour table, so no colour is remapped.
  const platform::HBITMAP pixels =
      platform::CreateDIBitmap(screen, &header.BufferInfo.bmiHeader, platform::CBM_INIT,
                               header.PixelBuffer, &header.BufferInfo, platform::DIB_RGB_COLORS);
  platform::ReleaseDC(nullptr, screen);
  if (!pixels && has_pixels) platform::RaiseOutOfResources();
  bitmap->SetHandle(pixels);
  platform::TPixelFormat format;
  if (PixelFormatForBuffer(header.BufferBitsPerPixel(), format)) bitmap->SetPixelFormat(format);
  const auto* transparency = Chunks.FirstChunkOfClass<TChunktRNS>();
  if (transparency == nullptr) return;
  const bool indexed = header.ColourType == 3;
  // A key that no sample can equal makes nothing transparent.
  if (!indexed && !transparency->KeyInRange()) return;
  if (GetTransparencyKind() == TransparencyKind::ColourKey) {
    bitmap->SetTransparentColor(static_cast<platform::TColor>(transparency->GetKeyColour()));
    bitmap->SetTransparent(true);
  }
  // Palette and grey-ramp alphas ride in the colour table, so that exactly the pixels of the
  // transparent entries stay transparent, whatever colours the entries share.
  if (!indexed && header.ColourType != 0) return;
  std::array<uint8_t, 256> alphas = transparency->TransparencyData;
  if (!indexed) {
    alphas.fill(255);
    alphas[transparency->GreyKeyIndex()] = 0;
  }
  std::vector<platform::RGBQUAD> colours = bitmap->ColourTable();
  bool any_alpha = false;
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i].rgbReserved = alphas[i];
    any_alpha = any_alpha || alphas[i] != 255;
  }
  if (!any_alpha) return;
  bitmap->SetColourTable(std::move(colours));
  bitmap->SetAlphaFormat(platform::afDefined);
}

void TPNGObject::AssignFromBitmap(const platform::TBitmap& bitmap) {
  const platform::COLORREF key_colour = platform::ColorToRGB(bitmap.TransparentColor());
  const bool transparent = bitmap.Transparent();
  ConvertFromBitmapHandle(bitmap.Handle(), transparent, key_colour, bitmap.AlphaFormat());
}

void TPNGObject::ConvertFromBitmapHandle(platform::HBITMAP handle, bool transparent,
                                         platform::COLORREF key_colour,
                                         platform::TAlphaFormat alpha_format) {
  platform::DIBSECTION section;
  // A handle without a bitmap (an empty bitmap) has nothing to convert.
  if (platform::GetObject(handle, sizeof section, &section) == 0) {
    platform::RaiseConvertError("TBitmap", kClassName);
  }
  const platform::BITMAP& size = section.dsBm;
  const bool indexed = size.bmBitsPixel < 16;
  const bool with_alpha = alpha_format == platform::afDefined;
  // Only the plain 8-8-8 layout says where the fourth byte is.
  const bool alpha_channel =
      with_alpha && size.bmBitsPixel == 32 && section.dsBmih.biCompression == platform::BI_RGB;
  const bool alpha_kept = alpha_channel || (with_alpha && indexed);
  DiscardChunks();
  auto* header = static_cast<TChunkIHDR*>(Chunks.Adopt(std::make_unique<TChunkIHDR>(this)));
  TChunkPLTE* palette = nullptr;
  if (indexed) {
    palette = static_cast<TChunkPLTE*>(Chunks.Adopt(std::make_unique<TChunkPLTE>(this)));
  }
  FillHeaderFromBitmap(*header, handle, section, alpha_channel);
  if (palette != nullptr) {
    palette->EntryCount = 1 << size.bmBitsPixel;
    // The table's reserved bytes hold the alphas of an alpha bitmap; the palette has none.
    std::array<uint8_t, 256> alphas;
    platform::RGBQUAD* table = header->BufferInfo.bmiColors;
    for (int i = 0; i < palette->EntryCount; ++i) {
      alphas[i] = alpha_kept ? table[i].rgbReserved : 255;
      table[i].rgbReserved = 0;
    }
    if (alpha_kept) {
      auto transparency = std::make_unique<TChunktRNS>(this);
      transparency->SetPaletteAlphas(alphas.data(), palette->EntryCount);
      if (transparency->PayloadSize > 0) Chunks.Adopt(std::move(transparency));
    }
  }
  // Alpha, where the bitmap has it, says more than one transparent colour.
  if (transparent && !alpha_kept) {
    auto* transparency = static_cast<TChunktRNS*>(Chunks.Adopt(std::make_unique<TChunktRNS>(this)));
    transparency->SetKeyColour(key_colour);
  }
  Chunks.Adopt(std::make_unique<TChunkIDAT>(this));
  Chunks.Adopt(std::make_unique<TChunkIEND>(this));
}

void TPNGObject::FillHeaderFromBitmap(TChunkIHDR& header, platform::HBITMAP handle,
                                      const platform::DIBSECTION& section, bool alpha_channel) {
  const platform::BITMAP& size = section.dsBm;
  header.Width = static_cast<uint32_t>(size.bmWidth);
  header.Height = static_cast<uint32_t>(std::abs(size.bmHeight));
  if (size.bmBitsPixel >= 16) {
    header.BitDepth = 8;
    header.ColourType = alpha_channel ? 6 : 2;
  } else {
    header.BitDepth = static_cast<uint8_t>(size.bmBitsPixel);
    header.ColourType = 3;
  }
  header.CompressionMethod = 0;
  header.InterlaceMethod = 0;
  header.AllocateImageBuffer();
  if (alpha_channel && header.PixelBuffer != nullptr) {
    const BitmapRows rows(section);
    for (int64_t y = 0; y < header.Height; ++y) {
      SplitTrueColourAlpha(rows.Row(y), header.Width, header.ImageRow(y), header.AlphaRow(y));
    }
    return;
  }
  const platform::HDC dc = platform::CreateCompatibleDC(platform::HDC{});
  platform::GetDIBits(dc, handle, 0, header.Height, header.PixelBuffer, &header.BufferInfo,
                      platform::DIB_RGB_COLORS);
  platform::DeleteDC(dc);
}

}  // namespace png
