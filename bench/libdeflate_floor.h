// The libdeflate floor of a PNG codec that compresses and decompresses with libdeflate, as
// ours does: one whole-buffer inflate of a file's image data, and one whole-buffer deflate
// of filtered scanlines at a libdeflate level, into ready buffers.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// Inflates the zlib stream into out, whose size must be exactly the inflated size; returns
// the bytes produced, or -1 when libdeflate refuses the stream.
int64_t LibdeflateInflateInto(const Bytes& compressed, Bytes& out);

// Compresses raw as one zlib stream at the libdeflate level into out (resized to the bound
// first, outside the timing when called again with the same sizes), the compressor made and
// freed in the call as a one-shot user does; returns the compressed size, or -1 on failure.
int64_t LibdeflateDeflate(int level, const Bytes& raw, Bytes& out);

}  // namespace bench
