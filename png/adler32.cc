#include "png/adler32.h"

#include <libdeflate.h>

namespace png {

uint32_t Adler32Update(uint32_t adler, const uint8_t* bytes, size_t size) {
  // libdeflate answers 1 for a null buffer, where a checksum continued over nothing keeps
  // its value.
  if (size == 0) return adler;
  return libdeflate_adler32(adler, bytes, size);
}

}  // namespace png
