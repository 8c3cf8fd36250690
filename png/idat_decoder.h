// The image-data load: TChunkIDAT's ReadChunk reads the data of the IDAT chunks whole
// (idat_gather.h) and inflates it in one call where it can; otherwise, and whenever that
// fails, the streaming road below delivers the inflated bytes row by row and finds every
// fault where it lies.
#pragma once

#include <cstdint>

#include "png/zlib_layer.h"

namespace png {

class TChunkIDAT;

// Delivers count inflated bytes from the zlib stream that runs across consecutive IDAT
// chunks, reading each following chunk's header and testing each chunk's CRC (crc, the
// running CRC of the chunk being read, whose data ends at the chunk's ChunkDataEnd) as it
// leaves it; returns fewer when the data runs out. Errors are the chunk owner's PNG errors.
int32_t ReadInflated(TChunkIDAT& chunk, TZlibStreamContext& context, uint8_t* destination,
                     uint32_t& crc, int32_t count);

}  // namespace png
