/*
 * Wraps libdeflate's one-shot zlib compress and decompress, allocating and freeing the compressor
 * or decompressor inside each call.
 */
#include "bench/libdeflate_floor.h"

#include <libdeflate.h>

namespace bench {

int64_t LibdeflateInflateInto(const Bytes& compressed, Bytes& out) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) return -1;
  // With no actual-size pointer, libdeflate succeeds only when the output fills out exactly.
  const libdeflate_result result = libdeflate_zlib_decompress(
      decompressor, compressed.data(), compressed.size(), out.data(), out.size(), nullptr);
  libdeflate_free_decompressor(decompressor);
  return result == LIBDEFLATE_SUCCESS ? static_cast<int64_t>(out.size()) : -1;
}

int64_t LibdeflateDeflate(int level, const Bytes& raw, Bytes& out) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) return -1;
  const size_t bound = libdeflate_zlib_compress_bound(compressor, raw.size());
  // Only ever grows, so a reused buffer keeps its size between calls.
  if (out.size() < bound) out.resize(bound);
  const size_t size =
      libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  // libdeflate returns 0 when the output does not fit.
  return size > 0 ? static_cast<int64_t>(size) : -1;
}

}  // namespace bench
