#include "trim/border.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi.h"

namespace trim {

namespace {

using platform::COLORREF;
using platform::DibFormat;
using platform::TBitmap;

// Each key type gives, for pixel x of a row, a value that two pixels share exactly when
// their colours (0x00BBGGRR) are equal. One is chosen per bitmap; the scans are
// instantiated for each, so the inner loops read raw memory with no test of the format.

// 1, 4 and 8 bits per pixel: the colour-table entry, so that two indices of one colour
// are equal. Indices past the table show black, as on the canvas.
template <int kBits>
class IndexedKeys {
 public:
  explicit IndexedKeys(const std::array<COLORREF, 256>& colours) : colours_(colours) {
    // Raw values compare like colours when no two indices show one colour.
    std::array<COLORREF, 1 << kBits> seen;
    std::copy_n(colours_.begin(), seen.size(), seen.begin());
    std::sort(seen.begin(), seen.end());
    raw_bits_ = std::adjacent_find(seen.begin(), seen.end()) == seen.end() ? kBits : 0;
  }

  int RawBits() const { return raw_bits_; }

  COLORREF operator()(const uint8_t* row, int64_t x) const {
    if constexpr (kBits == 1) {
      return colours_[(row[x >> 3] >> (7 - (x & 7))) & 1];
    } else if constexpr (kBits == 4) {
      return colours_[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
    } else {
      return colours_[row[x]];
    }
  }

 private:
  std::array<COLORREF, 256> colours_;
  int raw_bits_ = 0;
};

// 24 bits per pixel: blue, green, red; the three bytes are the colour.
struct Bgr24Keys {
  int RawBits() const { return 24; }
  uint32_t operator()(const uint8_t* row, int64_t x) const {
    const uint8_t* p = row + 3 * x;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
  }
};

// Where one colour channel's significant bits sit in a masked pixel: the canvas widens a
// channel of fewer than 8 bits without loss and keeps the top 8 bits of a wider one.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
};

Channel ChannelOf(uint32_t mask) {
  if (mask == 0) return Channel{};
  const int width = std::popcount(mask);
  return Channel{mask, std::countr_zero(mask) + (width > 8 ? width - 8 : 0)};
}

bool Contiguous(uint32_t mask) {
  if (mask == 0) return true;
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

template <int kBytes>
uint32_t LoadPixel(const uint8_t* row, int64_t x) {
  if constexpr (kBytes == 2) {
    uint16_t value;
    std::memcpy(&value, row + 2 * x, 2);
    return value;
  } else {
    uint32_t value;
    std::memcpy(&value, row + 4 * x, 4);
    return value;
  }
}

// 16 and 32 bits per pixel whose channels are each one run of at most 8 bits: the colour
// bits themselves, since the canvas widens such channels without loss. Alpha and unused
// bits (bit 15 of 5-5-5, the fourth byte of 8-8-8) fall outside the mask.
template <int kBytes>
class ColourBitsKeys {
 public:
  explicit ColourBitsKeys(const DibFormat& layout)
      : mask_(layout.red_mask | layout.green_mask | layout.blue_mask) {}

  // Raw values compare like colours only when every bit is a colour bit (5-6-5).
  int RawBits() const { return mask_ == (kBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu) ? 8 * kBytes : 0; }

  uint32_t operator()(const uint8_t* row, int64_t x) const {
    return LoadPixel<kBytes>(row, x) & mask_;
  }

 private:
  uint32_t mask_;
};

// Channels of one run of bits, some wider than 8: the canvas keeps the top 8 bits of each,
// so those are put side by side.
template <int kBytes>
class MaskedKeys {
 public:
  explicit MaskedKeys(const DibFormat& layout)
      : red_(ChannelOf(layout.red_mask)),
        green_(ChannelOf(layout.green_mask)),
        blue_(ChannelOf(layout.blue_mask)) {}

  int RawBits() const { return 0; }
  uint32_t operator()(const uint8_t* row, int64_t x) const {
    const uint32_t value = LoadPixel<kBytes>(row, x);
    return ((value & red_.mask) >> red_.shift) | (((value & green_.mask) >> green_.shift) << 8) |
           (((value & blue_.mask) >> blue_.shift) << 16);
  }

 private:
  Channel red_;
  Channel green_;
  Channel blue_;
};

// Masks with gaps come from no file (the BMP reader refuses them); such in-memory bitmaps
// take the platform's own conversion, pixel by pixel.
template <int kBytes>
class ConvertedKeys {
 public:
  explicit ConvertedKeys(const DibFormat& layout) : layout_(layout) {}

  int RawBits() const { return 0; }

  COLORREF operator()(const uint8_t* row, int64_t x) const {
    return platform::ValueToColour(layout_, LoadPixel<kBytes>(row, x));
  }

 private:
  const DibFormat& layout_;
};

// The colours of an indexed bitmap's pixel values. A monochrome device bitmap takes its
// two colours from its canvas, as the canvas's pixel reads do.
std::array<COLORREF, 256> ColoursOf(TBitmap& bitmap) {
  std::array<COLORREF, 256> colours{};
  const DibFormat& layout = bitmap.Layout();
  if (layout.monochrome) {
    const platform::HDC dc = bitmap.Canvas().Handle();
    colours[0] = platform::GetTextColor(dc);
    colours[1] = platform::GetBkColor(dc);
    return colours;
  }
  const size_t count = std::min(layout.colours.size(), colours.size());
  for (size_t i = 0; i < count; ++i) {
    const platform::RGBQUAD& entry = layout.colours[i];
    colours[i] = platform::RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
  return colours;
}

// Calls visit with the key type of the bitmap's layout, chosen once.
template <typename Visit>
auto VisitKeys(TBitmap& bitmap, Visit visit) {
  const DibFormat& layout = bitmap.Layout();
  const bool contiguous =
      Contiguous(layout.red_mask) && Contiguous(layout.green_mask) && Contiguous(layout.blue_mask);
  const bool narrow = std::popcount(layout.red_mask) <= 8 &&
                      std::popcount(layout.green_mask) <= 8 && std::popcount(layout.blue_mask) <= 8;
  switch (layout.bits) {
    case 1:
      return visit(IndexedKeys<1>(ColoursOf(bitmap)));
    case 4:
      return visit(IndexedKeys<4>(ColoursOf(bitmap)));
    case 8:
      return visit(IndexedKeys<8>(ColoursOf(bitmap)));
    case 16:
      if (contiguous && narrow) return visit(ColourBitsKeys<2>(layout));
      if (contiguous) return visit(MaskedKeys<2>(layout));
      return visit(ConvertedKeys<2>(layout));
    case 24:
      return visit(Bgr24Keys{});
    default:
      if (contiguous && narrow) return visit(ColourBitsKeys<4>(layout));
      if (contiguous) return visit(MaskedKeys<4>(layout));
      return visit(ConvertedKeys<4>(layout));
  }
}

// The rule for one line of length pixels, key_at(i) giving pixel i's key. Besides the
// stop once a run reaches the threshold, the test also ends as soon as the pixels left
// cannot make one long enough; the answer is the same, with fewer reads.
template <typename KeyAt>
bool LineHasContent(int64_t length, const KeyAt& key_at) {
  const int64_t count = RunThreshold(length);
  if (length < 2) return false;
  int64_t run = 1;
  auto previous = key_at(0);
  for (int64_t i = 0; i + 1 < length; ++i) {
    if (run >= count) return false;
    if (run + (length - 1 - i) < count) return true;
    const auto next = key_at(i + 1);
    run = next == previous ? run + 1 : 1;
    previous = next;
  }
  return run < count;
}

// Layouts whose raw values compare exactly like their colours are scanned on the raw bytes,
// many pixels per step, with the same answers as the pixel-by-pixel rule.

int PixelAt(const uint8_t* row, int64_t x, int bits) {
  if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
}

// The first byte index in [begin, end) at which a[i] != b[i], or end. Border lines are
// mostly one colour throughout: memcmp's widest loop settles those, and the search below
// only runs to place a difference.
int64_t FirstMismatch(const uint8_t* a, const uint8_t* b, int64_t begin, int64_t end) {
  if (end > begin && std::memcmp(a + begin, b + begin, static_cast<size_t>(end - begin)) == 0) {
    return end;
  }
  int64_t i = begin;
#if defined(__SSE2__)
  for (; i + 16 <= end; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const int differ = _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) ^ 0xFFFF;
    if (differ != 0) return i + std::countr_zero(static_cast<unsigned>(differ));
  }
#else
  for (; i + 8 <= end; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
#endif
  for (; i < end; ++i)
    if (a[i] != b[i]) return i;
  return end;
}

// The first byte index in [begin, end) that is not value, or end.
int64_t FirstOtherByte(const uint8_t* row, uint8_t value, int64_t begin, int64_t end) {
  // All of them value: the first is, and each equals the next.
  if (end > begin && row[begin] == value &&
      std::memcmp(row + begin, row + begin + 1, static_cast<size_t>(end - begin - 1)) == 0) {
    return end;
  }
  int64_t i = begin;
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
  for (; i + 16 <= end; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const int differ = _mm_movemask_epi8(_mm_cmpeq_epi8(x, pattern)) ^ 0xFFFF;
    if (differ != 0) return i + std::countr_zero(static_cast<unsigned>(differ));
  }
#endif
  for (; i < end; ++i)
    if (row[i] != value) return i;
  return end;
}

// The first pixel in (start, limit] whose raw value differs from pixel start's, or
// limit + 1 when there is none.
int64_t NextDifferentPixel(const uint8_t* row, int64_t start, int64_t limit, int bits) {
  if (bits >= 8) {
    // Pixel i against pixel i + 1, byte by byte: the row compared with itself one pixel on.
    const int64_t bytes = bits / 8;
    const int64_t at = FirstMismatch(row, row + bytes, start * bytes, limit * bytes);
    return at / bytes + 1;
  }
  const int value = PixelAt(row, start, bits);
  // Packed pixels are 1 or 4 bits: 8 or 2 to a byte.
  const int byte_shift = bits == 1 ? 3 : 1;
  const int64_t in_byte = (int64_t{1} << byte_shift) - 1;
  int64_t x = start + 1;
  for (; x <= limit && (x & in_byte) != 0; ++x)
    if (PixelAt(row, x, bits) != value) return x;
  // Whole bytes of the pixel repeated, then the pixels of the byte that breaks the run.
  const auto repeated = static_cast<uint8_t>(bits == 1 ? (value ? 0xFF : 0x00) : value * 0x11);
  const int64_t whole_end = (limit + 1) >> byte_shift;
  if (x <= limit && (x >> byte_shift) < whole_end) {
    x = FirstOtherByte(row, repeated, x >> byte_shift, whole_end) << byte_shift;
  }
  for (; x <= limit; ++x)
    if (PixelAt(row, x, bits) != value) return x;
  return limit + 1;
}

// LineHasContent for a row of raw pixels: runs are measured between pixels that differ,
// and a run is followed no further than the threshold.
bool RawRowHasContent(const uint8_t* row, int64_t width, int bits) {
  if (width < 2) return false;
  const int64_t count = RunThreshold(width);
  int64_t start = 0;
  for (;;) {
    const int64_t limit = std::min(width - 1, start + count - 1);
    const int64_t next = NextDifferentPixel(row, start, limit, bits);
    // A run reaching the threshold makes the row border; one ending the row short of it
    // is the last.
    if (next > limit) return limit - start + 1 < count;
    start = next;
    if (width - start < count) return true;
  }
}

// The bitmap's pixel rows: row y starts at first + y * step (step is negative for rows
// kept bottom-up).
struct Rows {
  const uint8_t* first = nullptr;
  std::ptrdiff_t step = 0;
  int64_t bytes = 0;  // of the pixels in each row
};

// Read-only rows: a bitmap that shares its pixels after an Assign is scanned without first
// being given a copy of its own.
Rows RowsOf(const TBitmap& bitmap) {
  Rows rows;
  rows.first = bitmap.ScanLine(0);
  if (rows.first != nullptr && bitmap.Height() > 1) rows.step = bitmap.ScanLine(1) - rows.first;
  rows.bytes = (int64_t{bitmap.Width()} * bitmap.Layout().bits + 7) / 8;
  return rows;
}

template <typename Keys>
bool RowOfKeysHasContent(const Keys& keys, const Rows& rows, int y, int width) {
  const uint8_t* row = rows.first + y * rows.step;
  if (const int bits = keys.RawBits(); bits != 0) return RawRowHasContent(row, width, bits);
  return LineHasContent(width, [&](int64_t x) { return keys(row, x); });
}

// Columns are judged a block at a time, row by row over the block's bytes, instead of one
// column at a time down the whole image, which touches a new page on every row. After each
// strip of rows the decided columns are taken out of the block.
constexpr int kColumnBlock = 512;
constexpr int64_t kStripRows = 32;

// The bytes a block of columns occupies in every row, with the bits of its first and last
// byte that belong to the block (packed pixels share bytes with their neighbours).
struct ByteSpan {
  int64_t begin;
  int64_t size;
  uint8_t first_mask;
  uint8_t last_mask;
};

ByteSpan SpanOf(int64_t x0, int64_t n, int bits) {
  const int64_t first_bit = x0 * bits;
  const int64_t end_bit = (x0 + n) * bits;
  ByteSpan span{first_bit / 8, (end_bit + 7) / 8 - first_bit / 8, 0xFF, 0xFF};
  span.first_mask = static_cast<uint8_t>(0xFF >> (first_bit % 8));
  if (end_bit % 8 != 0) span.last_mask = static_cast<uint8_t>(0xFF << (8 - end_bit % 8));
  if (span.size == 1) span.first_mask = span.last_mask = span.first_mask & span.last_mask;
  return span;
}

// Whether two rows hold the same pixels in the span. Short spans (packed pixels) compare
// inline, long ones through memcmp's wide loop.
inline bool SameInSpan(const uint8_t* a, const uint8_t* b, const ByteSpan& span) {
  a += span.begin;
  b += span.begin;
  const int64_t last = span.size - 1;
  if (((a[0] ^ b[0]) & span.first_mask) != 0 || ((a[last] ^ b[last]) & span.last_mask) != 0) {
    return false;
  }
  if (last > 32) return std::memcmp(a + 1, b + 1, static_cast<size_t>(last - 1)) == 0;
  auto same_word = [&](int64_t i) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    return x == y;
  };
  if (last > 8) {
    // Words from byte 1, the last one ending at the last byte (overlapping the one before).
    for (int64_t i = 1; i + 8 < last; i += 8)
      if (!same_word(i)) return false;
    return same_word(last - 8);
  }
  for (int64_t i = 1; i < last; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Finds the rows whose pixels in a span differ from those of the row before them. Spans of
// up to 128 bytes are held in vector registers, with masks that keep only the span's bits;
// the window of whole 16-byte blocks moves left where the span ends near the end of the row,
// so that it never reads past the row's pixels. Rows known to repeat the row before them are
// passed over unread.
class RowChangeFinder {
 public:
  RowChangeFinder(const Rows& rows, const ByteSpan& span, const uint8_t* repeats)
      : rows_(rows), span_(span), repeats_(repeats) {
#if defined(__SSE2__)
    const int64_t blocks = (span.size + 15) / 16;
    if (blocks > kMaxBlocks || rows.bytes < 16 * blocks) return;
    blocks_ = static_cast<int>(blocks);
    offset_ = std::min(span.begin, rows.bytes - 16 * blocks);
    for (int64_t k = 0; k < span.size; ++k) {
      masks_[static_cast<size_t>(span.begin - offset_ + k)] = k == 0               ? span.first_mask
                                                              : k == span.size - 1 ? span.last_mask
                                                                                   : 0xFF;
    }
#endif
  }

  // The first row y in [from, to) whose span differs from row y - 1 (from >= 1), or to.
  int64_t Next(int64_t from, int64_t to) const {
    switch (blocks_) {
#if defined(__SSE2__)
      case 1:
        return NextInRegisters<1>(from, to);
      case 2:
        return NextInRegisters<2>(from, to);
      case 3:
        return NextInRegisters<3>(from, to);
      case 4:
        return NextInRegisters<4>(from, to);
      case 5:
      case 6:
        return NextInRegisters<6>(from, to);
      case 7:
      case 8:
        return NextInRegisters<8>(from, to);
#endif
      default:
        break;
    }
    // Every row of the stretch equals the one before it, so each is compared with its first.
    const uint8_t* reference = rows_.first + (from - 1) * rows_.step;
    const uint8_t* row = reference + rows_.step;
    for (int64_t y = from; y < to; ++y, row += rows_.step) {
      if (repeats_ != nullptr && repeats_[y] != 0) continue;
      if (!SameInSpan(row, reference, span_)) return y;
    }
    return to;
  }

 private:
  static constexpr int kMaxBlocks = 8;

#if defined(__SSE2__)
  template <int kBlocks>
  int64_t NextInRegisters(int64_t from, int64_t to) const {
    __m128i mask[kBlocks];
    __m128i reference[kBlocks];
    const uint8_t* first = rows_.first + (from - 1) * rows_.step + offset_;
    for (int k = 0; k < kBlocks; ++k) {
      // Blocks past the span's own (the window was rounded up) are masked out whole.
      mask[k] = k < blocks_ ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(&masks_[16 * k]))
                            : _mm_setzero_si128();
      reference[k] = _mm_and_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * (k < blocks_ ? k : 0))),
          mask[k]);
    }
    const uint8_t* row = first + rows_.step;
    for (int64_t y = from; y < to; ++y, row += rows_.step) {
      if (repeats_ != nullptr && repeats_[y] != 0) continue;
      __m128i differ = _mm_setzero_si128();
      for (int k = 0; k < kBlocks; ++k) {
        const __m128i value =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * (k < blocks_ ? k : 0)));
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_and_si128(value, mask[k]), reference[k]));
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) return y;
    }
    return to;
  }
#endif

  const Rows& rows_;
  ByteSpan span_;
  const uint8_t* repeats_;
  int blocks_ = 0;  // 16-byte blocks of the window held in registers; 0 for the wide path
  int64_t offset_ = 0;
  std::array<uint8_t, 16 * kMaxBlocks> masks_{};
};

// The bits of byte k of the span that differ between two rows, limited to the span's pixels.
inline uint8_t DifferingBits(const uint8_t* a, const uint8_t* b, const ByteSpan& span, int64_t k) {
  auto bits = static_cast<uint8_t>(a[span.begin + k] ^ b[span.begin + k]);
  if (k == 0) bits &= span.first_mask;
  if (k == span.size - 1) bits &= span.last_mask;
  return bits;
}

// Calls changed(x) for every packed pixel x of the span that differs between two rows, from
// left to right; whole words of equal bytes are passed over at once.
template <typename Changed>
void ForEachDifferentPackedPixel(const uint8_t* a, const uint8_t* b, const ByteSpan& span, int bits,
                                 Changed changed) {
  const int per_byte = 8 / bits;
  const auto pixel_mask = static_cast<uint8_t>((1 << bits) - 1);
  for (int64_t k = 0; k < span.size; ++k) {
    if (k + 8 <= span.size - 1 && k > 0) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + span.begin + k, 8);
      std::memcpy(&y, b + span.begin + k, 8);
      if (x == y) {
        k += 7;
        continue;
      }
    }
    uint8_t differ = DifferingBits(a, b, span, k);
    while (differ != 0) {
      const int p = std::countl_zero(differ) / bits;
      changed((span.begin + k) * per_byte + p);
      differ &= static_cast<uint8_t>(~(pixel_mask << (8 - bits * (p + 1))));
    }
  }
}

// The first pixel of [x_begin, x_end) in scan order (from the right when from_right) whose
// raw value differs between rows a and b, or -1. Only for layouts whose raw values compare
// like colours.
int64_t FirstDifferentRawPixel(const uint8_t* a, const uint8_t* b, int64_t x_begin, int64_t x_end,
                               int bits, bool from_right) {
  if (x_end <= x_begin) return -1;
  if (bits >= 8) {
    const int64_t bytes = bits / 8;
    if (!from_right) {
      const int64_t at = FirstMismatch(a, b, x_begin * bytes, x_end * bytes);
      return at < x_end * bytes ? at / bytes : -1;
    }
    for (int64_t x = x_end - 1; x >= x_begin; --x)
      if (std::memcmp(a + x * bytes, b + x * bytes, static_cast<size_t>(bytes)) != 0) return x;
    return -1;
  }
  const ByteSpan span = SpanOf(x_begin, x_end - x_begin, bits);
  const int per_byte = 8 / bits;
  for (int64_t i = 0; i < span.size; ++i) {
    const int64_t k = from_right ? span.size - 1 - i : i;
    // Whole words of equal bytes inside the span are passed over at once.
    const int64_t word = from_right ? k - 7 : k;
    if (word > 0 && word + 8 < span.size &&
        std::memcmp(a + span.begin + word, b + span.begin + word, 8) == 0) {
      i += 7;
      continue;
    }
    const uint8_t differ = DifferingBits(a, b, span, k);
    if (differ == 0) continue;
    const int bit = from_right ? 7 - std::countr_zero(differ) : std::countl_zero(differ);
    return (span.begin + k) * per_byte + bit / bits;
  }
  return -1;
}

// A run of count rows covers rows height - count to count - 1 (the core) whatever row it
// starts on, so a column whose pixels change within the core is content. A few rows of the
// core are compared before the walk: that settles most content columns of a block at once,
// instead of after a tenth of the rows. Gives the first such column of x0 .. x0 + n - 1 in
// scan order, relative to x0, or -1.
template <typename Keys>
int FirstCoreChange(const Keys& keys, const Rows& rows, int64_t x0, int n, int64_t height,
                    bool from_right, int bits) {
  // Raw rows compare many pixels a step; colour keys are read one pixel at a time.
  const int samples = keys.RawBits() != 0 ? 33 : 5;
  const int64_t core_first = height - RunThreshold(height);
  const int64_t core_last = RunThreshold(height) - 1;
  if (core_first >= core_last) return -1;
  const uint8_t* reference = rows.first + core_first * rows.step;
  int found = -1;
  // The columns still open: those before the first change found so far.
  int lo = 0;
  int hi = n;
  for (int s = 1; s < samples && lo < hi; ++s) {
    const int64_t y = core_first + (core_last - core_first) * s / (samples - 1);
    const uint8_t* row = rows.first + y * rows.step;
    int at = -1;
    if (keys.RawBits() != 0) {
      const int64_t x = FirstDifferentRawPixel(reference, row, x0 + lo, x0 + hi, bits, from_right);
      if (x >= 0) at = static_cast<int>(x - x0);
    } else {
      for (int i = 0; i < hi - lo && at < 0; ++i) {
        const int j = from_right ? hi - 1 - i : lo + i;
        if (keys(reference, x0 + j) != keys(row, x0 + j)) at = j;
      }
    }
    if (at < 0) continue;
    found = at;
    if (from_right) {
      lo = at + 1;
    } else {
      hi = at;
    }
  }
  return found;
}

// Decides the columns of a block in scan order (from its right end when from_right) up to
// its first content column: content[j] is the rule's answer for each of them, as
// LineHasContent would give it; flags past that column mean nothing, since a scan stops
// there. Only the columns before it are followed down the strips.
template <typename Keys>
void DecideColumns(const Keys& keys, const Rows& rows, int x0, int n, int height, int bits,
                   bool from_right, const uint8_t* repeats, bool* content) {
  using Key = decltype(keys(rows.first, 0));
  const int64_t count = RunThreshold(height);
  std::fill(content, content + n, false);
  if (height < 2) return;
  // The columns still followed: [lo, hi) of the block.
  int lo = 0;
  int hi = n;
  if (const int known = FirstCoreChange(keys, rows, x0, n, height, from_right, bits); known >= 0) {
    content[known] = true;
    if (from_right) {
      lo = known + 1;
    } else {
      hi = known;
    }
  }
  const int walked_lo = lo;
  const int walked_hi = hi;
  // Each column's current run began on row start[j]; longest[j] is its longest run that has
  // ended. Rows that repeat the row above over the followed columns change neither.
  std::array<int64_t, kColumnBlock> start;
  std::array<int64_t, kColumnBlock> longest;
  std::array<Key, kColumnBlock> previous;
  // The columns whose runs ended in the current strip: only they can have turned content.
  std::array<int64_t, kColumnBlock> ended_in;
  std::array<int, kColumnBlock> ended;
  int ended_count = 0;
  int64_t strip = 0;
  for (int j = lo; j < hi; ++j) {
    start[j] = 0;
    longest[j] = 0;
    previous[j] = keys(rows.first, x0 + j);
    ended_in[j] = 0;
  }
  auto end_run = [&](int j, int64_t y) {
    longest[j] = std::max(longest[j], y - start[j]);
    start[j] = y;
    if (ended_in[j] != strip) {
      ended_in[j] = strip;
      ended[ended_count++] = j;
    }
  };
  // Packed pixels whose raw values compare like colours are followed through the bits that
  // changed from the row above, not column by column.
  const bool packed_raw = bits < 8 && keys.RawBits() != 0;
  int span_lo = -1;
  int span_hi = -1;
  ByteSpan span{};
  std::optional<RowChangeFinder> changes;
  for (int64_t begin = 1; begin < height && lo < hi; begin += kStripRows) {
    const int64_t end = std::min<int64_t>(height, begin + kStripRows);
    strip = begin;
    ended_count = 0;
    if (lo != span_lo || hi != span_hi) {
      span_lo = lo;
      span_hi = hi;
      span = SpanOf(x0 + lo, hi - lo, bits);
      changes.emplace(rows, span, repeats);
    }
    for (int64_t y = changes->Next(begin, end); y < end; y = changes->Next(y + 1, end)) {
      const uint8_t* row = rows.first + y * rows.step;
      const uint8_t* above = row - rows.step;
      if (packed_raw) {
        ForEachDifferentPackedPixel(row, above, span, bits,
                                    [&](int64_t x) { end_run(static_cast<int>(x - x0), y); });
        continue;
      }
      for (int j = lo; j < hi; ++j) {
        const Key next = keys(row, x0 + j);
        if (next != previous[j]) {
          end_run(j, y);
          previous[j] = next;
        }
      }
    }
    // A column is decided border once a run is long enough, content once the rows left
    // cannot make one; a column turns content only when one of its runs ends. The first
    // content column in scan order ends what is followed; decided border columns at the
    // near end leave it.
    auto border = [&](int j) { return std::max(longest[j], end - start[j]) >= count; };
    auto decided_content = [&](int j) { return !border(j) && height - start[j] < count; };
    for (int i = 0; i < ended_count; ++i) {
      const int j = ended[i];
      if (j < lo || j >= hi || !decided_content(j)) continue;
      if (from_right) {
        lo = j + 1;
      } else {
        hi = j;
      }
    }
    if (from_right) {
      while (hi > lo && border(hi - 1))
        --hi;
    } else {
      while (lo < hi && border(lo))
        ++lo;
    }
  }
  // A run still open at the last row followed may go on below it: counting it to the end
  // keeps border columns border and decided content columns content.
  for (int j = walked_lo; j < walked_hi; ++j)
    content[j] = std::max(longest[j], height - start[j]) < count;
}

// The first content column from the left (or from the right), or -1 when there is none.
template <typename Keys>
int FirstContentColumn(const Keys& keys, const Rows& rows, int width, int height, int bits,
                       bool from_right, const uint8_t* repeats) {
  std::array<bool, kColumnBlock> content;
  for (int done = 0; done < width; done += kColumnBlock) {
    const int n = std::min(kColumnBlock, width - done);
    const int x0 = from_right ? width - done - n : done;
    DecideColumns(keys, rows, x0, n, height, bits, from_right, repeats, content.data());
    for (int i = 0; i < n; ++i) {
      const int j = from_right ? n - 1 - i : i;
      if (content[j]) return x0 + j;
    }
  }
  return -1;
}

template <typename Keys>
ContentBox ScanBox(const Keys& keys, const Rows& rows, int width, int height, int bits) {
  ContentBox box{0, 0, width - 1, height - 1};
  // A row whose pixels repeat those of the border row scanned before it is border too:
  // frames and margins are mostly such rows, and comparing them is cheaper than the rule.
  // What the row scans learn this way spares the column scans reading those rows again.
  std::vector<uint8_t> repeats_above(static_cast<size_t>(std::max(height, 0)), 0);
  const ByteSpan whole_row = SpanOf(0, width, bits);
  auto repeats = [&](int y, int other) {
    return width > 0 &&
           SameInSpan(rows.first + y * rows.step, rows.first + other * rows.step, whole_row);
  };
  bool content_row = false;
  for (int y = 0; y < height && !content_row; ++y) {
    box.top = y;
    if (y > 0 && repeats(y, y - 1)) {
      repeats_above[y] = 1;
      continue;
    }
    content_row = RowOfKeysHasContent(keys, rows, y, width);
  }
  // Without a content row from the top there is none from the bottom either: that scan
  // would read every row again to end on row 0.
  box.bottom = 0;
  for (int y = height - 1; y >= 0 && content_row; --y) {
    box.bottom = y;
    if (y < height - 1 && repeats(y, y + 1)) {
      repeats_above[y + 1] = 1;
      continue;
    }
    if (RowOfKeysHasContent(keys, rows, y, width)) break;
  }
  // Without a content column the scans end on the far side: left at W - 1, right at 0.
  const int left = FirstContentColumn(keys, rows, width, height, bits, false, repeats_above.data());
  box.left = left >= 0 ? left : std::max(width - 1, 0);
  const int right =
      left >= 0 ? FirstContentColumn(keys, rows, width, height, bits, true, repeats_above.data())
                : -1;
  box.right = right >= 0 ? right : std::min(width - 1, 0);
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
  const Rows rows = RowsOf(bitmap);
  if (rows.first == nullptr) return false;
  return VisitKeys(
      bitmap, [&](const auto& keys) { return RowOfKeysHasContent(keys, rows, y, bitmap.Width()); });
}

bool ColumnHasContent(TBitmap& bitmap, int x) {
  if (bitmap.Height() < 2 || x < 0 || x >= bitmap.Width()) return false;
  const Rows rows = RowsOf(bitmap);
  if (rows.first == nullptr) return false;
  return VisitKeys(bitmap, [&](const auto& keys) {
    bool content = false;
    DecideColumns(keys, rows, x, 1, bitmap.Height(), bitmap.Layout().bits, false, nullptr,
                  &content);
    return content;
  });
}

ContentBox FindContentBox(TBitmap& bitmap) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const Rows rows = RowsOf(bitmap);
  if (rows.first == nullptr) {
    // No pixels to read (an empty bitmap): every line is border.
    return ContentBox{width > 0 ? width - 1 : 0, height > 0 ? height - 1 : 0, width > 0 ? 0 : -1,
                      height > 0 ? 0 : -1};
  }
  const int bits = bitmap.Layout().bits;
  return VisitKeys(bitmap,
                   [&](const auto& keys) { return ScanBox(keys, rows, width, height, bits); });
}

void CropToBox(TBitmap& source, TBitmap& dest, const ContentBox& box) {
  // The crop in place ends in the state the copy below leaves: both bitmaps hold the box,
  // sharing it, in the source's format, table and resolution, and neither is transparent.
  const platform::TRect rect = platform::Rect(box.left, box.top, box.right + 1, box.bottom + 1);
  if (source.CropInPlace(rect)) {
    source.SetTransparent(false);
    source.SetTransparentColor(platform::clDefault);
    dest.Assign(source);
    return;
  }
  dest.SetPixelFormat(source.PixelFormat());
  // The format's default table would map every colour to its nearest entry; the source's
  // own table keeps every pixel's colour.
  dest.SetColourTable(source.ColourTable());
  dest.SetResolution(source.Resolution());
  dest.SetTransparent(false);
  dest.SetWidth(box.right - box.left + 1);
  dest.SetHeight(box.bottom - box.top + 1);
  dest.Canvas().CopyRect(platform::Rect(0, 0, dest.Width(), dest.Height()), source.Canvas(), rect);
  source.Assign(dest);
}

}  // namespace trim
