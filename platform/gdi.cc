/*
 * Emulates a small part of the Win32 GDI over in-memory bitmaps. Bitmaps, palettes and device
 * contexts live in one process-wide handle table, and callers hold only their numeric handles. A
 * memory context names the bitmap selected into it, and the screen context names none. Every
 * drawing call resolves handles through the table to a Dib and its context's colours (a
 * BlitSurface) before it reads or writes pixels or hands them to StretchPixels. Ownership rules
 * keep the table consistent: the stock bitmap and any selected bitmap cannot be deleted, and a
 * bitmap is selected into only one context at a time, the stock bitmap excepted.
 */
#include "platform/gdi.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/blit.h"
#include "platform/gdi_objects.h"
#include "platform/pixel_format.h"

namespace platform {

namespace {

// selected is a handle in the same table, and the screen context never uses it. background and
// text are the colours that monochrome pixel values 1 and 0 show.
struct DeviceContext {
  bool screen = false;
  uint32_t selected = 0;  // the bitmap selected into a memory context
  COLORREF background = 0xFFFFFF;
  COLORREF text = 0x000000;
};

struct Palette {
  std::vector<PALETTEENTRY> entries;
};

using GdiObject = std::variant<std::unique_ptr<Dib>, Palette, DeviceContext>;

// Owns every object that a handle names. Handle values are never reused.
class HandleTable {
 public:
  // Built on first use. next_ is already 1 when the constructor body runs, so the stock bitmap
  // gets handle 1 and the screen context gets handle 2.
  static HandleTable& Instance() {
    static HandleTable table;
    return table;
  }

  // next_ starts at 1 and only grows, so 0 is never issued and stays free to mean no object.
  uint32_t Add(GdiObject object) {
    const uint32_t handle = next_++;
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  // Returns null for handle 0 and for a handle whose object is of another kind (get_if). Once
  // assertions are compiled out, it also returns null for a deleted handle.
  template <typename T>
  T* Find(uint32_t handle) {
    if (handle == 0) return nullptr;
    const auto found = objects_.find(handle);
    // A handle that was issued and is gone is a programming error.
    assert(found != objects_.end() && "handle of a deleted object");
    if (found == objects_.end()) return nullptr;
    return std::get_if<T>(&found->second);
  }

  void Remove(uint32_t handle) { objects_.erase(handle); }

  // Scans every object in the table, so its cost grows with the table; only device contexts are
  // checked.
  bool IsSelected(uint32_t bitmap) const {
    for (const auto& [handle, object] : objects_) {
      const auto* dc = std::get_if<DeviceContext>(&object);
      if (dc != nullptr && dc->selected == bitmap) return true;
    }
    return false;
  }

  int Size() const { return static_cast<int>(objects_.size()); }

  // The handles of the two objects that the constructor makes. DeleteObject refuses the stock
  // bitmap and DeleteDC refuses the screen context, so neither is removed by this file's calls.
  uint32_t stock_bitmap = 0;
  uint32_t screen = 0;

 private:
  // The stock bitmap is a 1 x 1 monochrome Dib that every new memory context starts with.
  HandleTable() {
    stock_bitmap = Add(Dib::Allocate(1, 1, MonochromeFormat(), false));
    DeviceContext screen_dc;
    screen_dc.screen = true;
    screen = Add(screen_dc);
  }

  std::unordered_map<uint32_t, GdiObject> objects_;
  uint32_t next_ = 1;
};

HandleTable& Table() {
  return HandleTable::Instance();
}

DeviceContext* FindDc(HDC dc) {
  return Table().Find<DeviceContext>(dc.value);
}

Dib* FindBitmap(uint32_t handle) {
  auto* dib = Table().Find<std::unique_ptr<Dib>>(handle);
  return dib != nullptr ? dib->get() : nullptr;
}

// An unknown context gives a default surface. The screen context gives no dib, so GetPixel and
// SetPixel on it return CLR_INVALID.
BlitSurface SurfaceOf(HDC dc) {
  BlitSurface surface;
  if (const DeviceContext* context = FindDc(dc)) {
    surface.dib = context->screen ? nullptr : FindBitmap(context->selected);
    surface.background = context->background;
    surface.text = context->text;
  }
  return surface;
}

// The format of bitmaps compatible with a context: that of its bitmap, 32 bits for the screen.
DibFormat CompatibleFormat(HDC dc) {
  const DeviceContext* context = FindDc(dc);
  if (context == nullptr || context->screen) return DirectFormat(32);
  const Dib* dib = FindBitmap(context->selected);
  // A fresh memory context still holds the stock bitmap, so a bitmap made compatible with it is
  // monochrome.
  return dib != nullptr ? dib->Format() : DirectFormat(32);
}

// One of a context's two colours; CLR_INVALID for no context.
COLORREF ColourOf(HDC dc, COLORREF DeviceContext::*colour) {
  // The pointer to member picks background or text, so one function serves both getters;
  // ExchangeColour does the same for the setters.
  const DeviceContext* context = FindDc(dc);
  return context != nullptr ? context->*colour : CLR_INVALID;
}

// Sets one of a context's two colours and returns the one it replaces.
COLORREF ExchangeColour(HDC dc, COLORREF DeviceContext::*colour, COLORREF value) {
  DeviceContext* context = FindDc(dc);
  if (context == nullptr) return CLR_INVALID;
  const COLORREF previous = context->*colour;
  context->*colour = value;
  return previous;
}

// Always describes a bottom-up (positive height), uncompressed layout, whatever the Dib's
// orientation or bit fields; GetObject negates the height and adds the masks itself. biSizeImage
// is the packed size, cut to 32 bits.
void FillInfoHeader(const Dib& dib, BITMAPINFO* info) {
  BITMAPINFOHEADER& header = info->bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = dib.Width();
  header.biHeight = dib.Height();
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(dib.Format().bits);
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<uint32_t>(dib.ByteSize());
}

}  // namespace

// A null Dib, such as a failed allocation, gives the empty handle 0 rather than a table entry, so
// an Allocate result can be passed straight through.
HBITMAP AdoptBitmap(std::unique_ptr<Dib> dib) {
  if (!dib) return HBITMAP{};
  return HBITMAP{Table().Add(std::move(dib))};
}

Dib* BitmapPixels(HBITMAP bitmap) {
  return FindBitmap(bitmap.value);
}

// Null for the screen context or an unknown handle.
Dib* SelectedPixels(HDC dc) {
  return SurfaceOf(dc).dib;
}

// Leaves out the stock bitmap and the screen context, which live as long as the table.
int LiveGdiObjects() {
  return Table().Size() - 2;
}

// Always the same screen context, which is why ReleaseDC has nothing to free.
HDC GetDC(std::nullptr_t) {
  return HDC{Table().screen};
}

int ReleaseDC(std::nullptr_t, HDC) {
  return 1;
}

// The new context holds the stock bitmap rather than none. Its first SelectObject therefore
// returns the stock bitmap, and selecting that again frees the other bitmap for DeleteObject.
HDC CreateCompatibleDC(HDC) {
  DeviceContext context;
  context.selected = Table().stock_bitmap;
  return HDC{Table().Add(context)};
}

// The screen context is refused. Removing a context also releases its bitmap, because IsSelected
// looks only at live contexts.
bool DeleteDC(HDC dc) {
  DeviceContext* context = FindDc(dc);
  if (context == nullptr || context->screen) return false;
  Table().Remove(dc.value);
  return true;
}

// Only bitmaps can be selected. Palettes, contexts and unknown handles give 0 and leave the
// context as it was.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* context = FindDc(dc);
  if (context == nullptr || context->screen || FindBitmap(object.value) == nullptr) {
    return HGDIOBJ{};
  }
  // A bitmap can be selected into one context at a time.
  if (object.value != context->selected && object.value != Table().stock_bitmap &&
      Table().IsSelected(object.value)) {
    return HGDIOBJ{};
  }
  // Example: a context holding the stock bitmap (handle 1) selects bitmap 7. The call returns 1,
  // and the context now holds 7. Selecting 7 into a second context then fails until the first
  // context selects something else.
  const HBITMAP previous{context->selected};
  context->selected = object.value;
  return previous;
}

// Palettes are removed at once, and a bitmap only when no context holds it. Handle 0, the stock
// bitmap and contexts (which need DeleteDC) give false.
bool DeleteObject(HGDIOBJ object) {
  if (object.value == 0 || object.value == Table().stock_bitmap) return false;
  if (Table().Find<Palette>(object.value) != nullptr) {
    Table().Remove(object.value);
    return true;
  }
  if (FindBitmap(object.value) == nullptr || Table().IsSelected(object.value)) return false;
  Table().Remove(object.value);
  return true;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  return ExchangeColour(dc, &DeviceContext::background, colour);
}

COLORREF GetBkColor(HDC dc) {
  return ColourOf(dc, &DeviceContext::background);
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  return ExchangeColour(dc, &DeviceContext::text, colour);
}

COLORREF GetTextColor(HDC dc) {
  return ColourOf(dc, &DeviceContext::text);
}

// Coordinates count from the top, whatever the Dib's orientation. A monochrome value of 1 shows
// the context's background colour and 0 its text colour.
COLORREF GetPixel(HDC dc, int x, int y) {
  const BlitSurface surface = SurfaceOf(dc);
  const Dib* dib = surface.dib;
  if (dib == nullptr || x < 0 || y < 0 || x >= dib->Width() || y >= dib->Height()) {
    return CLR_INVALID;
  }
  uint32_t value;
  ReadPixelValues(*dib, y, x, 1, &value);
  if (dib->Format().monochrome) return value ? surface.background : surface.text;
  return ValueToColour(dib->Format(), value);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  const BlitSurface surface = SurfaceOf(dc);
  Dib* dib = surface.dib;
  if (dib == nullptr || x < 0 || y < 0 || x >= dib->Width() || y >= dib->Height()) {
    return CLR_INVALID;
  }
  // A monochrome pixel becomes 0 only for exactly the text colour; every other colour becomes 1.
  // The return value is read back from the pixel, so it is the colour actually stored after
  // ColourToValue picks the nearest value.
  const uint32_t value = dib->Format().monochrome ? (colour == surface.text ? 0u : 1u)
                                                  : ColourToValue(dib->Format(), colour);
  WritePixelValues(*dib, y, x, 1, &value);
  return GetPixel(dc, x, y);
}

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bits_per_pixel,
                     const void* bits) {
  // Accepts only one plane of 1, 16, 24 or 32 bits; any other depth returns 0.
  if (planes != 1) return HBITMAP{};
  DibFormat format;
  switch (bits_per_pixel) {
    case 1:
      format = MonochromeFormat();
      break;
    case 16:
    case 24:
    case 32:
      format = DirectFormat(static_cast<int>(bits_per_pixel));
      break;
    default:
      return HBITMAP{};
  }
  auto dib = Dib::Allocate(width, height, std::move(format), true);
  if (!dib) return HBITMAP{};
  if (bits != nullptr) {
    // Device bitmap rows are padded to 16 bits, not 32.
    const int64_t source_stride = (static_cast<int64_t>(width) * bits_per_pixel + 15) / 16 * 2;
    for (int y = 0; y < height; ++y) {
      std::memcpy(dib->Row(y), static_cast<const uint8_t*>(bits) + source_stride * y,
                  static_cast<size_t>(source_stride));
    }
  }
  return AdoptBitmap(std::move(dib));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  return AdoptBitmap(Dib::Allocate(width, height, CompatibleFormat(dc), true));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t, void** bits, void*, uint32_t) {
  // Cleared first, so a failure leaves no pointer in the caller's variable.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr) return HBITMAP{};
  // Describe the layout with a stand-in pointer, then allocate it for real.
  static uint8_t probe;
  // The view from WrapInfo is used only for its size, format and orientation, and its memory is
  // never read. The pixels come from a fresh zeroed Allocate.
  auto layout = Dib::WrapInfo(*info, &probe);
  if (!layout) return HBITMAP{};
  auto dib = Dib::Allocate(layout->Width(), layout->Height(), layout->Format(), layout->TopDown());
  if (!dib) return HBITMAP{};
  if (bits != nullptr) *bits = dib->Bits();
  return AdoptBitmap(std::move(dib));
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, uint32_t) {
  if (header == nullptr || info == nullptr) return HBITMAP{};
  // The separate header replaces info's own header, while the colour table and masks still come
  // from info.
  BITMAPINFO description = *info;
  description.bmiHeader = *header;
  static uint8_t probe;
  auto layout = Dib::WrapInfo(description, bits != nullptr ? bits : &probe);
  if (!layout) return HBITMAP{};
  // Device bitmaps are kept top-down.
  auto dib = Dib::Allocate(layout->Width(), layout->Height(), layout->Format(), true);
  if (!dib) return HBITMAP{};
  // Row(y) counts from the top in both Dibs, so a bottom-up source is turned top-down row by row.
  if (init == CBM_INIT && bits != nullptr) {
    const size_t row_bytes = static_cast<size_t>(dib->Stride());
    for (int y = 0; y < dib->Height(); ++y)
      std::memcpy(dib->Row(y), layout->Row(y), row_bytes);
  }
  return AdoptBitmap(std::move(dib));
}

int GetDIBits(HDC, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              uint32_t) {
  Dib* source = BitmapPixels(bitmap);
  if (source == nullptr || info == nullptr) return 0;
  // With bits null, only the header is filled and the bitmap's height returned; no pixels are
  // copied.
  if (bits == nullptr) {
    FillInfoHeader(*source, info);
    return source->Height();
  }
  BITMAPINFOHEADER& header = info->bmiHeader;
  const int bit_count = header.biBitCount;
  // Indexed targets of the bitmap's own depth take its colour table; other indexed targets get
  // the default table of their depth, and colours go to the nearest entry.
  if (bit_count <= 8 && bit_count != source->Format().bits) {
    const auto table = DefaultColourTable(bit_count);
    std::copy(table.begin(), table.end(), info->bmiColors);
  } else if (bit_count <= 8) {
    const auto& colours = source->Format().colours;
    const size_t full = size_t{1} << bit_count;
    for (size_t i = 0; i < full; ++i) {
      info->bmiColors[i] = i < colours.size() ? colours[i] : RGBQUAD{};
    }
    if (source->Format().monochrome) {
      info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
      info->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
    }
  }
  auto target = Dib::WrapInfo(*info, bits);
  // The target layout is read from info, now carrying the table just written. The widths must
  // match.
  if (!target || target->Width() != source->Width()) return 0;
  const int64_t first = start;
  const int64_t last =
      std::min<int64_t>(first + lines, std::min(source->Height(), target->Height()));
  if (first >= last) return 0;
  // Lines are counted from the bottom, as in a bottom-up DIB, so lines first to last - 1
  // are one band of rows in each bitmap, copied in one blit.
  const int band = static_cast<int>(last - first);
  BlitSurface to{target.get(), 0xFFFFFF, 0};
  BlitSurface from{source, 0xFFFFFF, 0};
  StretchPixels(to, BlitRect{0, static_cast<int>(target->Height() - last), target->Width(), band},
                from, BlitRect{0, static_cast<int>(source->Height() - last), source->Width(), band},
                SRCCOPY);
  return static_cast<int>(last - first);
}

int GetObject(HGDIOBJ object, int size, void* out) {
  const Dib* dib = FindBitmap(object.value);
  // Returns 0 for a non-bitmap handle, a null out or a size below BITMAP.
  if (dib == nullptr || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
  // Rows longer than the record's 32-bit field can hold cannot be described to a reader.
  if (dib->Stride() > INT32_MAX) return 0;
  BITMAP record;
  record.bmType = 0;
  record.bmWidth = dib->Width();
  record.bmHeight = dib->Height();
  record.bmWidthBytes = static_cast<int32_t>(dib->Stride());
  record.bmPlanes = 1;
  record.bmBitsPixel = static_cast<uint16_t>(dib->Format().bits);
  record.bmBits = const_cast<uint8_t*>(dib->Bits());
  // The record written depends on size: a plain BITMAP when only that fits, a DIBSECTION when the
  // larger record fits. The return value is the number of bytes written.
  if (size < static_cast<int>(sizeof(DIBSECTION))) {
    std::memcpy(out, &record, sizeof record);
    return sizeof record;
  }
  DIBSECTION section;
  section.dsBm = record;
  BITMAPINFO info;
  FillInfoHeader(*dib, &info);
  section.dsBmih = info.bmiHeader;
  // DIB headers mark top-down rows with a negative height.
  if (dib->TopDown()) section.dsBmih.biHeight = -section.dsBmih.biHeight;
  const DibFormat& format = dib->Format();
  if (format.bitfields) {
    section.dsBmih.biCompression = BI_BITFIELDS;
    section.dsBitfields[0] = format.red_mask;
    section.dsBitfields[1] = format.green_mask;
    section.dsBitfields[2] = format.blue_mask;
  }
  std::memcpy(out, &section, sizeof section);
  return sizeof section;
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
            uint32_t rop) {
  // The source size equals the destination size, so nothing is scaled.
  return StretchBlt(dest, x, y, width, height, source, source_x, source_y, width, height, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x,
                int source_y, int source_width, int source_height, uint32_t rop) {
  // Both handles must name live contexts. The screen's surface carries no dib, and StretchPixels
  // receives it as it is.
  if (FindDc(dest) == nullptr || FindDc(source) == nullptr) return false;
  return StretchPixels(SurfaceOf(dest), BlitRect{x, y, width, height}, SurfaceOf(source),
                       BlitRect{source_x, source_y, source_width, source_height}, rop);
}

int StretchDIBits(HDC dest, int x, int y, int width, int height, int source_x, int source_y,
                  int source_width, int source_height, const void* bits, const BITMAPINFO* info,
                  uint32_t, uint32_t rop) {
  if (FindDc(dest) == nullptr || info == nullptr || bits == nullptr) return 0;
  auto source = Dib::WrapInfo(*info, bits);
  if (!source) return 0;
  // As in Win32, source_y counts rows from the DIB's first row in memory: the bottom row of a
  // bottom-up DIB. The blit engine counts from the top.
  const int64_t top =
      source->TopDown() ? int64_t{source_y} : int64_t{source->Height()} - source_y - source_height;
  // Example: a bottom-up DIB 10 rows high with source_y 2 and source_height 3 gives top 10 - 2 - 3
  // = 5, which is rows 5 to 7 from the top. The sum is computed in 64 bits and is refused when it
  // does not fit an int.
  if (top < INT32_MIN || top > INT32_MAX) return 0;
  BlitSurface from{source.get(), 0xFFFFFF, 0};
  if (!StretchPixels(SurfaceOf(dest), BlitRect{x, y, width, height}, from,
                     BlitRect{source_x, static_cast<int>(top), source_width, source_height}, rop)) {
    return 0;
  }
  // On success the source_height passed in is returned as given.
  return source_height;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // Only 1 to 256 entries are accepted; the entries are copied, so the caller's LOGPALETTE can be
  // freed.
  if (palette == nullptr || palette->palNumEntries == 0 || palette->palNumEntries > 256) {
    return HPALETTE{};
  }
  Palette object;
  object.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return HPALETTE{Table().Add(std::move(object))};
}

uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  const Palette* object = Table().Find<Palette>(palette.value);
  if (object == nullptr) return CLR_INVALID;
  // Entries are turned into RGBQUAD (blue, green, red) order to share NearestColourIndex, which
  // picks the first of equally near entries. CLR_INVALID means the handle names no palette.
  std::vector<RGBQUAD> colours;
  colours.reserve(object->entries.size());
  for (const PALETTEENTRY& entry : object->entries) {
    colours.push_back(RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0});
  }
  return NearestColourIndex(colours, colour);
}

uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count,
                           PALETTEENTRY* entries) {
  const Palette* object = Table().Find<Palette>(palette.value);
  if (object == nullptr || start >= object->entries.size()) return 0;
  // At most the entries from start to the end are copied, and with entries null only the count is
  // returned. Example: 16 entries, start 10 and count 20 give 6.
  const uint32_t available = static_cast<uint32_t>(object->entries.size()) - start;
  const uint32_t copied = std::min(count, available);
  if (entries != nullptr) std::memcpy(entries, &object->entries[start], sizeof(*entries) * copied);
  return copied;
}

int MulDiv(int a, int b, int c) {
  // Computes a * b / c in 64 bits, rounded half away from zero: MulDiv(7, 1, 2) is (7 + 1) / 2 =
  // 4, and MulDiv(-7, 1, 2) is -4. -1 marks a zero divisor or a result beyond int, so it cannot be
  // told apart from a true -1.
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const int64_t magnitude = std::llabs(product);
  const int64_t divisor = std::llabs(static_cast<int64_t>(c));
  const int64_t quotient = (magnitude + divisor / 2) / divisor;
  const int64_t result = negative ? -quotient : quotient;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

COLORREF ColorToRGB(TColor colour) {
  // The system colours of a classic desktop theme, by index.
  static constexpr COLORREF kSystemColours[] = {
      0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
      0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
      0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
      0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xD77800, 0xC8D0D4};
  // Non-negative colours are already RGB values and pass through unchanged. Negative ones name a
  // system colour by their low byte, looked up in the table, and an index past its 31 entries
  // gives 0, black.
  if (colour >= 0) return static_cast<COLORREF>(colour);
  const uint32_t index = static_cast<uint32_t>(colour) & 0xFF;
  return index < std::size(kSystemColours) ? kSystemColours[index] : 0;
}

}  // namespace platform
