#include "png/libdeflate_layer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/exception.h"

namespace png {

namespace {

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
  }
};

// For each zlib level, the fastest libdeflate level that writes no more bytes than zlib at
// that level, summed over the benchmark's generated images (photos, a screenshot with alpha,
// scanned pages in 8 and 1 bits, palette art) at 1 and at 4 megapixels, nor 4% more on any
// of them (trim-bench --level-table; bench/README.md has the figures). The screenshot, flat
// colours with sharp edges, holds the lower levels back: libdeflate 6 writes it 12 to 20%
// larger than zlib 6, libdeflate 7 no larger. At 9, libdeflate 8 writes what 9 writes within
// 0.1% in sum, in 2 to 35% less time (the most on flat images), where 9 takes over half of
// zlib 9's time on the 1-bit page and the palette art at 4 MP; 10 to 12 write 5% less but
// take as long as zlib 9 or far longer. Two images stay over the 4%: the one-colour image at
// every level (16% larger at 1 MP), and the 1-bit page from 8 MP on, 11 to 23% larger at
// libdeflate 8 and 3 to 14% at 9. 0 stores the data, as zlib 0 does.
constexpr std::array<int, 10> kLibdeflateLevels = {0, 1, 1, 1, 2, 5, 7, 8, 8, 8};

}  // namespace

int LibdeflateLevel(uint8_t compression_level) {
  return kLibdeflateLevels[std::min<size_t>(compression_level, kLibdeflateLevels.size() - 1)];
}

size_t DeflateBound(size_t size) {
  return libdeflate_deflate_compress_bound(nullptr, size);
}

size_t DeflateWhole(int level, const uint8_t* in, size_t size, uint8_t* out) {
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(level));
  if (!compressor) platform::RaiseOutOfMemory();
  return libdeflate_deflate_compress(compressor.get(), in, size, out, DeflateBound(size));
}

bool InflateWhole(const uint8_t* in, size_t size, uint8_t* out, size_t expected) {
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  size_t used = 0;
  size_t produced = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(decompressor.get(), in, size, out, expected, &used, &produced);
  return result == LIBDEFLATE_SUCCESS && used == size && produced == expected;
}

}  // namespace png
