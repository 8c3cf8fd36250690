#include "png/idat_gather.h"

#include "png/chunk.h"
#include "png/chunk_idat.h"
#include "png/crc32.h"

namespace png {

bool GatherIdatRun(platform::TStream& stream, int32_t length, GatheredIdat& gathered) {
  int64_t position = stream.Position();
  const int64_t end = stream.Size();
  // The joined data cannot be larger than what is left of the stream; pages of the block are
  // taken only as the data fills them.
  if (length < 0 || end - position < int64_t{length} + 4) return false;
  gathered.data = platform::AllocateZeroedPixels(static_cast<size_t>(end - position));
  gathered.size = 0;
  if (!gathered.data) return false;
  uint8_t* const out = gathered.data.get();
  int64_t chunk_length = length;
  for (;;) {
    if (chunk_length > end - position - 4) return false;
    uint8_t* const data = out + gathered.size;
    if (stream.Read(data, chunk_length) != chunk_length ||
        !StoredCrcMatches(stream, Crc32Update(BeginChunkCrc(kIdatType), data, chunk_length))) {
      return false;
    }
    gathered.size += chunk_length;
    position += chunk_length + 4;
    ChunkHeader next;
    if (!ReadChunkHeader(stream, next) || next.type != kIdatType) break;
    chunk_length = next.length;
    if (chunk_length > INT32_MAX) return false;
    position += 8;
  }
  stream.SetPosition(position);
  return true;
}

}  // namespace png
