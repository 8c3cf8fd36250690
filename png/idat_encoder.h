// The image-data save: TChunkIDAT's WriteChunk packs, filters and gathers the rows; here
// they are compressed and the zlib stream is cut into IDAT chunks of the context's chunk size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/stream.h"
#include "png/zlib_layer.h"

namespace png {

// Writes one IDAT chunk: length, type, data and CRC.
void EmitIdatChunk(platform::TStream& stream, const uint8_t* data, int32_t length);
// Makes room for size bytes of rows in all, so that gathering them allocates once.
void ReserveDeflateInput(TZlibStreamContext& context, size_t size);
// Adds the bytes to the rows gathered for compression; raises EOutOfMemory when they find no
// room.
void FeedDeflate(TZlibStreamContext& context, const uint8_t* data, int32_t length);
// Compresses everything gathered in one call and writes the zlib stream as IDAT chunks of
// ChunkSize bytes, the last one holding the rest (never an empty chunk).
void FinishDeflate(TZlibStreamContext& context);

}  // namespace png
