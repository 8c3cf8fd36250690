// The Adler-32 checksum that ends a zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace png {

// Continues an Adler-32 over size bytes; a stream's checksum starts from 1. Gives what
// zlib's adler32 gives, with libdeflate's vector loops, faster than zlib's.
uint32_t Adler32Update(uint32_t adler, const uint8_t* bytes, size_t size);

}  // namespace png
