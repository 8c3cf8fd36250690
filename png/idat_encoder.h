// The image-data save: TChunkIDAT's WriteChunk packs, filters and gathers the rows; here
// they are compressed and the zlib stream is cut into IDAT chunks of the context's chunk size.
#pragma once

#include <cstdint>

#include "png/zlib_layer.h"

namespace png {

// Adds the bytes to the rows gathered for compression; raises EOutOfMemory when they find no
// room.
void FeedDeflate(TZlibStreamContext& context, const uint8_t* data, int32_t length);
// Compresses everything gathered in one call and writes the zlib stream as IDAT chunks of
// ChunkSize bytes, the last one holding the rest (never an empty chunk).
void FinishDeflate(TZlibStreamContext& context);

}  // namespace png
