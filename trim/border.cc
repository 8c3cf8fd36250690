#include "trim/border.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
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

// What the row scans learned for the column scans: above[y] != 0 when row y repeats row
// y - 1. Only rows the row scans passed over carry marks; rows unmarked_begin to
// unmarked_end - 1 carry none, so walks there need not look them up.
struct RepeatMarks {
  const uint8_t* above = nullptr;
  int64_t unmarked_begin = 0;
  int64_t unmarked_end = 0;
};

// Columns are judged a block at a time, row by row over the block's bytes, instead of one
// column at a time down the whole image, which touches a new page on every row.
constexpr int kColumnBlock = 512;
// The bytes a block of 32-bit columns spans, rounded up to whole 16-byte blocks.
constexpr size_t kWindowBytes = 4 * kColumnBlock + 16;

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

// The columns of a block still followed, and the comparison of their pixels in a row with
// those of a reference row. Layouts whose raw values compare like colours are compared through
// byte masks over a window of whole 16-byte blocks, many pixels at a step (the window moves
// left where it would pass the end of the row, so that no read leaves the row's pixels); the
// others pixel by pixel through their keys. A walk passes over rows known to repeat the row
// it read before them without reading them.
template <typename Keys>
class FollowedColumns {
 public:
  FollowedColumns(const Keys& keys, const Rows& rows, int64_t x0, int bits,
                  const RepeatMarks& repeats)
      : keys_(keys),
        rows_(rows),
        x0_(x0),
        bits_(bits),
        raw_(keys.RawBits() != 0 && rows.bytes >= 16),
        repeats_(repeats) {}

  // Follows columns lo to hi - 1 of the block, compared with the pixels of row reference.
  void Follow(int lo, int hi, int64_t reference) {
    lo_ = lo;
    hi_ = hi;
    count_ = hi - lo;
    reference_ = rows_.first + reference * rows_.step;
    if (!raw_) {
      std::fill(followed_.begin() + lo, followed_.begin() + hi, true);
      for (int j = lo; j < hi; ++j)
        reference_keys_[j] = keys_(reference_, x0_ + j);
      return;
    }
    const int64_t begin = (x0_ + lo) * bits_ / 8;
    const int64_t end = ((x0_ + hi) * bits_ + 7) / 8;
    const int64_t blocks = (end - begin + 15) / 16;
    window_ = 16 * blocks <= rows_.bytes ? 16 * blocks : end - begin;
    offset_ = std::min(begin, rows_.bytes - window_);
    std::fill_n(masks_.begin(), window_, 0);
    const ByteSpan span = SpanOf(x0_ + lo, hi - lo, bits_);
    span_ = span;
    dense_ = true;
    uint8_t* mask = masks_.data() + (span.begin - offset_);
    std::memset(mask, 0xFF, static_cast<size_t>(span.size));
    mask[0] &= span.first_mask;
    mask[span.size - 1] &= span.last_mask;
    for (size_t k = 0; k < static_cast<size_t>(window_); ++k)
      masked_reference_[k] = reference_[offset_ + static_cast<int64_t>(k)] & masks_[k];
  }

  bool Empty() const { return count_ == 0; }

  void Drop(int j) {
    --count_;
    dense_ = false;
    if (raw_) {
      ClearMask(j);
    } else {
      followed_[j] = false;
    }
  }

  // Calls visit(j) for the followed columns j whose pixels in row y differ from the
  // reference row's, in scan order, until it returns false. Raw rows are searched a word of
  // masked bytes at a time.
  template <typename Visit>
  void ForEachDiffering(int64_t y, bool from_right, Visit visit) const {
    const uint8_t* row = rows_.first + y * rows_.step;
    if (!raw_) {
      for (int i = 0; i < hi_ - lo_; ++i) {
        const int j = from_right ? hi_ - 1 - i : lo_ + i;
        if (followed_[j] && keys_(row, x0_ + j) != reference_keys_[j] && !visit(j)) return;
      }
      return;
    }
    row += offset_;
    const int64_t size = window_;
    const int64_t pixel_bytes = bits_ >= 8 ? bits_ / 8 : 1;
    for (int64_t i = 0; i < size; ++i) {
      const int64_t k = from_right ? size - 1 - i : i;
      if (i + 8 <= size) {
        const int64_t word = from_right ? k - 7 : k;
        if (DifferingWord(row, word) == 0) {
          i += 7;
          continue;
        }
      }
      const auto differ = static_cast<uint8_t>((row[k] & masks_[k]) ^ masked_reference_[k]);
      if (differ == 0) continue;
      const int64_t byte = offset_ + k;
      if (bits_ >= 8) {
        const int64_t x = byte / pixel_bytes;
        if (!visit(static_cast<int>(x - x0_))) return;
        // Past the pixel's other bytes.
        i += from_right ? byte - x * pixel_bytes : (x + 1) * pixel_bytes - 1 - byte;
        continue;
      }
      // Packed pixels: the set bits, pixel by pixel in scan order (highest bits leftmost).
      const int per_byte = 8 / bits_;
      unsigned left = differ;
      while (left != 0) {
        // The set bit nearest the scan's start, counted from the byte's top bit.
        const int bit = from_right ? 7 - std::countr_zero(left) : std::countl_zero(left) - 24;
        const int q = bit / bits_;
        if (!visit(static_cast<int>(byte * per_byte + q - x0_))) return;
        left &= ~((((1u << bits_) - 1) << (8 - bits_ * (q + 1))));
      }
    }
  }

  // Walking from row from towards row to (either way; to is not read), the first row in
  // which a followed pixel differs from the reference row's, or to. The row walked before
  // from must match the reference in the followed columns.
  int64_t NextDifferingRow(int64_t from, int64_t to) const {
    const int step = to >= from ? 1 : -1;
    if (!raw_) return NextByKeys(from, to, step);
#if defined(__SSE2__)
    if (window_ % 16 == 0) {
      if (const int64_t blocks = window_ / 16; blocks >= 1 && blocks <= kRegisterBlocks) {
        return NextInRegistersOf(blocks, from, to, step,
                                 std::make_integer_sequence<int, kRegisterBlocks>());
      }
      // Before any column drops out, the span is whole and memcmp's wide loop serves.
      return dense_ ? NextBySpan(from, to, step) : NextInBlocks(from, to, step);
    }
#endif
    return NextByBytes(from, to, step);
  }

 private:
  // A row the walk need not read: it repeats the row walked just before it.
  bool Repeats(int64_t y, int step) const {
    return repeats_.above != nullptr && repeats_.above[step > 0 ? y : y + 1] != 0;
  }

  // Where the stretch of rows that row y begins, walking towards to, ends (to at the
  // latest), and whether its rows carry no mark. Walking down a row has its own mark,
  // walking up the mark of the row below it, so mark m belongs to row m - 1 then.
  int64_t StretchEnd(int64_t y, int64_t to, int step, bool& unmarked) const {
    const int64_t mark = step > 0 ? y : y + 1;
    const int64_t begin = repeats_.unmarked_begin;
    const int64_t end = repeats_.unmarked_end;
    unmarked = mark >= begin && mark < end;
    if (step > 0) return mark < begin ? std::min(to, begin) : unmarked ? std::min(to, end) : to;
    return mark >= end ? std::max(to, end - 2) : unmarked ? std::max(to, begin - 2) : to;
  }

  // Clears the bits of column j's pixel from the masks and the masked reference.
  void ClearMask(int j) {
    const int64_t first_bit = (x0_ + j) * bits_;
    const auto at = static_cast<size_t>(first_bit / 8 - offset_);
    if (bits_ >= 8) {
      std::memset(&masks_[at], 0, static_cast<size_t>(bits_ / 8));
      std::memset(&masked_reference_[at], 0, static_cast<size_t>(bits_ / 8));
    } else {
      const auto keep = static_cast<uint8_t>(~(((1u << bits_) - 1) << (8 - bits_ - first_bit % 8)));
      masks_[at] &= keep;
      masked_reference_[at] &= keep;
    }
  }

  // The masked bits of window bytes word to word + 7 of a row that differ from the reference.
  uint64_t DifferingWord(const uint8_t* row, int64_t word) const {
    uint64_t value;
    uint64_t mask;
    uint64_t reference;
    std::memcpy(&value, row + word, 8);
    std::memcpy(&mask, masks_.data() + word, 8);
    std::memcpy(&reference, masked_reference_.data() + word, 8);
    return (value & mask) ^ reference;
  }

  // The walk every comparison shares: the first row from `from` towards `to` that
  // differs(row) finds different, rows known to repeat the one before them passed over.
  // Stretches without marks go to plain(y, end), which gives the first differing row of
  // y to end - 1 (walked towards end), or end.
  template <typename Differs, typename Plain>
  int64_t Walk(int64_t from, int64_t to, int step, Differs differs, Plain plain) const {
    const std::ptrdiff_t stride = rows_.step * step;
    for (int64_t y = from; y != to;) {
      bool unmarked;
      const int64_t end = StretchEnd(y, to, step, unmarked);
      if (unmarked) {
        y = plain(y, end);
      } else {
        for (const uint8_t* row = rows_.first + y * rows_.step; y != end;
             y += step, row += stride) {
          if (!Repeats(y, step) && differs(row)) break;
        }
      }
      if (y != end) return y;
    }
    return to;
  }

  template <typename Differs>
  int64_t Walk(int64_t from, int64_t to, int step, Differs differs) const {
    return Walk(from, to, step, differs, [&](int64_t y, int64_t end) {
      const std::ptrdiff_t stride = rows_.step * step;
      for (const uint8_t* row = rows_.first + y * rows_.step; y != end; y += step, row += stride) {
        if (differs(row)) return y;
      }
      return end;
    });
  }

  int64_t NextByKeys(int64_t from, int64_t to, int step) const {
    return Walk(from, to, step, [&](const uint8_t* row) {
      for (int j = lo_; j < hi_; ++j) {
        if (followed_[j] && keys_(row, x0_ + j) != reference_keys_[j]) return true;
      }
      return false;
    });
  }

  int64_t NextBySpan(int64_t from, int64_t to, int step) const {
    return Walk(from, to, step,
                [&](const uint8_t* row) { return !SameInSpan(row, reference_, span_); });
  }

  // Rows too short for a whole 16-byte window.
  int64_t NextByBytes(int64_t from, int64_t to, int step) const {
    return Walk(from, to, step, [&](const uint8_t* row) {
      for (size_t k = 0; k < static_cast<size_t>(window_); ++k) {
        if ((row[offset_ + k] & masks_[k]) != masked_reference_[k]) return true;
      }
      return false;
    });
  }

#if defined(__SSE2__)
  static __m128i Block(const uint8_t* bytes, int k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
  }

  // The bits of blocks 0 to count - 1 of the window in a row that differ, under the masks,
  // from the masked reference.
  static __m128i Difference(const uint8_t* window, int count, const __m128i* mask,
                            const __m128i* reference) {
    __m128i differ = _mm_setzero_si128();
    for (int k = 0; k < count; ++k) {
      differ = _mm_or_si128(differ,
                            _mm_xor_si128(_mm_and_si128(Block(window, k), mask[k]), reference[k]));
    }
    return differ;
  }

  static bool Any(__m128i differ) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF;
  }

  static bool BlocksDiffer(const uint8_t* window, int count, const __m128i* mask,
                           const __m128i* reference) {
    return Any(Difference(window, count, mask, reference));
  }

  // Windows of up to this many 16-byte blocks are walked in registers.
  static constexpr int kRegisterBlocks = 8;

  // NextInRegisters<blocks>, for blocks from 1 to sizeof...(kLess).
  template <int... kLess>
  int64_t NextInRegistersOf(int64_t blocks, int64_t from, int64_t to, int step,
                            std::integer_sequence<int, kLess...>) const {
    int64_t found = to;
    ((blocks == kLess + 1 && (found = NextInRegisters<kLess + 1>(from, to, step), true)) || ...);
    return found;
  }

  // Narrow windows: the masks and the reference stay in registers for the whole walk, and
  // stretches without marks are tested four rows at a step.
  template <int kBlocks>
  int64_t NextInRegisters(int64_t from, int64_t to, int step) const {
    __m128i mask[kBlocks];
    __m128i reference[kBlocks];
    for (int k = 0; k < kBlocks; ++k) {
      mask[k] = Block(masks_.data(), k);
      reference[k] = Block(masked_reference_.data(), k);
    }
    auto differs = [&](const uint8_t* row) {
      return BlocksDiffer(row + offset_, kBlocks, mask, reference);
    };
    return Walk(from, to, step, differs, [&](int64_t y, int64_t end) {
      const std::ptrdiff_t stride = rows_.step * step;
      const uint8_t* row = rows_.first + y * rows_.step + offset_;
      for (; (end - y) * step >= 4; y += 4 * step, row += 4 * stride) {
        const __m128i differ =
            _mm_or_si128(_mm_or_si128(Difference(row, kBlocks, mask, reference),
                                      Difference(row + stride, kBlocks, mask, reference)),
                         _mm_or_si128(Difference(row + 2 * stride, kBlocks, mask, reference),
                                      Difference(row + 3 * stride, kBlocks, mask, reference)));
        if (Any(differ)) break;
      }
      for (; y != end; y += step, row += stride) {
        if (BlocksDiffer(row, kBlocks, mask, reference)) return y;
      }
      return end;
    });
  }

  // Wide windows: the masks and the reference are read as they are needed.
  int64_t NextInBlocks(int64_t from, int64_t to, int step) const {
    const auto* mask = reinterpret_cast<const __m128i*>(masks_.data());
    const auto* reference = reinterpret_cast<const __m128i*>(masked_reference_.data());
    const int blocks = static_cast<int>(window_ / 16);
    return Walk(from, to, step, [&](const uint8_t* row) {
      return BlocksDiffer(row + offset_, blocks, mask, reference);
    });
  }
#endif

  using Key = decltype(std::declval<const Keys&>()(nullptr, 0));

  const Keys& keys_;
  const Rows& rows_;
  int64_t x0_;
  int bits_;
  bool raw_;
  RepeatMarks repeats_;
  int lo_ = 0;
  int hi_ = 0;
  int count_ = 0;
  const uint8_t* reference_ = nullptr;
  std::array<bool, kColumnBlock> followed_{};
  std::array<Key, kColumnBlock> reference_keys_;  // of the followed columns, keyed layouts
  ByteSpan span_{};                               // of the columns followed
  bool dense_ = false;                            // every column of span_ is followed
  int64_t window_ = 0;                            // bytes of the window, from offset_ in every row
  int64_t offset_ = 0;
  // Only the first window_ bytes are in use; the window never exceeds a block of 32-bit pixels.
  alignas(16) std::array<uint8_t, kWindowBytes> masks_;
  alignas(16) std::array<uint8_t, kWindowBytes> masked_reference_;
};

// Decides the columns of a block in scan order (from its right end when from_right) up to
// its first content column: content[j] is the rule's answer for each of them, as
// LineHasContent would give it; flags past that column mean nothing, since a scan stops
// there. Every run of count rows covers the core rows height - count to count - 1, so a
// column is border exactly when its pixels are one colour through the core and that run,
// stretched up and down while the colour holds, is count rows long. Each row is read once.
template <typename Keys>
void DecideColumns(const Keys& keys, const Rows& rows, int x0, int n, int height, int bits,
                   bool from_right, const RepeatMarks& repeats, bool* content) {
  std::fill(content, content + n, false);
  const int64_t count = RunThreshold(height);
  // Lines of 2 pixels or fewer need a run of at most one: every column is border.
  if (count <= 1) return;
  const int64_t core_first = height - count;
  const int64_t core_last = count - 1;
  FollowedColumns<Keys> columns(keys, rows, x0, bits, repeats);
  int lo = 0;
  int hi = n;
  columns.Follow(lo, hi, core_first);
  // A column that changes in the core is content; past the first one in scan order, no
  // column matters.
  for (int64_t y = core_first + 1; y <= core_last && lo < hi; ++y) {
    y = columns.NextDifferingRow(y, core_last + 1);
    if (y > core_last) break;
    columns.ForEachDiffering(y, from_right, [&](int j) {
      content[j] = true;
      if (from_right) {
        lo = j + 1;
      } else {
        hi = j;
      }
      return false;
    });
    columns.Follow(lo, hi, core_first);
  }
  if (lo >= hi) return;
  // The core's run of each column, stretched upwards, then downwards only as far as a run
  // from the highest top needs.
  std::array<int64_t, kColumnBlock> top;
  std::array<int64_t, kColumnBlock> bottom;
  std::fill(top.begin() + lo, top.begin() + hi, 0);
  std::fill(bottom.begin() + lo, bottom.begin() + hi, height - 1);
  // Follows the columns from row `from` towards row `to` (not read) while they keep the
  // core's colour; ends[j] becomes the last row of column j's run on that side.
  // The step is a constant of each call (std::integral_constant), as in a loop of its own.
  auto stretch = [&](auto step, int64_t from, int64_t to, std::array<int64_t, kColumnBlock>& ends) {
    for (int64_t y = from; y != to && !columns.Empty(); y += step) {
      y = columns.NextDifferingRow(y, to);
      if (y == to) break;
      columns.ForEachDiffering(y, false, [&](int j) {
        ends[j] = y - step;
        columns.Drop(j);
        return true;
      });
    }
  };
  stretch(std::integral_constant<int, -1>(), core_first - 1, -1, top);
  int64_t highest_top = 0;
  for (int j = lo; j < hi; ++j)
    highest_top = std::max(highest_top, top[j]);
  columns.Follow(lo, hi, core_first);
  stretch(std::integral_constant<int, 1>(), core_last + 1,
          std::min<int64_t>(height - 1, highest_top + count - 1) + 1, bottom);
  for (int j = lo; j < hi; ++j)
    content[j] = bottom[j] - top[j] + 1 < count;
}

// The first content column from the left (or from the right), or -1 when there is none.
template <typename Keys>
int FirstContentColumn(const Keys& keys, const Rows& rows, int width, int height, int bits,
                       bool from_right, const RepeatMarks& repeats) {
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
  // Rows top + 1 to bottom carry no mark (no row past top when no row has content).
  const RepeatMarks marks{repeats_above.data(), box.top + 1,
                          content_row ? int64_t{box.bottom} + 1 : int64_t{box.top} + 1};
  // Without a content column the scans end on the far side: left at W - 1, right at 0.
  const int left = FirstContentColumn(keys, rows, width, height, bits, false, marks);
  box.left = left >= 0 ? left : std::max(width - 1, 0);
  const int right =
      left >= 0 ? FirstContentColumn(keys, rows, width, height, bits, true, marks) : -1;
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
    // No marks: every row is read.
    const RepeatMarks none{nullptr, 0, int64_t{bitmap.Height()} + 1};
    DecideColumns(keys, rows, x, 1, bitmap.Height(), bitmap.Layout().bits, false, none, &content);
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
