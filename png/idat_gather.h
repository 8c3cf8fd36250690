// The image data of a load read whole: the data of a run of IDAT chunks that follow each
// other, joined into one block, with each chunk's CRC tested on the way.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pixel_memory.h"
#include "platform/stream.h"

namespace png {

struct GatheredIdat {
  std::unique_ptr<uint8_t, platform::FreeDeleter> data;
  int64_t size = 0;
};

// Reads, from the stream's position on, the length data bytes and the CRC of an IDAT chunk,
// then every IDAT chunk that follows it directly, and joins their data. Stops before the
// first chunk of another type (or at the end of the stream), with the stream just after the
// CRC of the last IDAT chunk read, and returns true. Returns false when a chunk is cut short,
// its CRC does not match or its length passes 2^31 - 1, or no memory can be had; the stream
// then stands anywhere in the run.
bool GatherIdatRun(platform::TStream& stream, int32_t length, GatheredIdat& gathered);

}  // namespace png
