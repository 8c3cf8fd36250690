#include "png/libdeflate_layer.h"

#include <libdeflate.h>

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

}  // namespace

int LibdeflateLevel(uint8_t compression_level) {
  return compression_level;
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
