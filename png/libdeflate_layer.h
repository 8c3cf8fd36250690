// Whole-buffer compression and decompression with libdeflate: the image data of a save is
// compressed in one call, and that of a load inflated in one call wherever that can be done.
#pragma once

#include <cstddef>
#include <cstdint>

namespace png {

// The libdeflate level that compresses the image data of a CompressionLevel of 0 to 9.
int LibdeflateLevel(uint8_t compression_level);

// The most bytes a raw deflate of size bytes can take, at any level.
size_t DeflateBound(size_t size);
// Raw deflate of the size bytes at in, at the libdeflate level, into out, which has room for
// DeflateBound(size) bytes; returns the compressed size. Raises EOutOfMemory when libdeflate
// cannot have the memory it compresses with.
size_t DeflateWhole(int level, const uint8_t* in, size_t size, uint8_t* out);

// Inflates the zlib stream of the size bytes at in into out. True only when the stream is
// sound to its checksum, inflates to exactly expected bytes and ends exactly where the input
// does; out holds nothing of use otherwise.
bool InflateWhole(const uint8_t* in, size_t size, uint8_t* out, size_t expected);

}  // namespace png
