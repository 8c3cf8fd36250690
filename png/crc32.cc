#include "png/crc32.h"

#include <libdeflate.h>

namespace png {

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, int64_t count) {
  // libdeflate's CRC-32 is PNG's, with the register's pre- and post-inversion built in; it
  // folds with carry-less multiplication where the processor has it, many times faster than
  // zlib's word-at-a-time loop.
  if (count <= 0) return crc;
  return libdeflate_crc32(crc ^ 0xFFFFFFFFu, bytes, static_cast<size_t>(count)) ^ 0xFFFFFFFFu;
}

}  // namespace png
