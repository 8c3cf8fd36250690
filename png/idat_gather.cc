#include "png/idat_gather.h"

#include <cstring>

#include "platform/bytes.h"
#include "png/crc32.h"

namespace png {

namespace {

constexpr uint8_t kIdatName[4] = {'I', 'D', 'A', 'T'};

}  // namespace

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
    uint8_t stored[4];
    if (stream.Read(data, chunk_length) != chunk_length || stream.Read(stored, 4) != 4) {
      return false;
    }
    const uint32_t crc = Crc32Update(Crc32Update(0xFFFFFFFF, kIdatName, 4), data, chunk_length);
    if (platform::LoadBe32(stored) != (crc ^ 0xFFFFFFFF)) return false;
    gathered.size += chunk_length;
    position += chunk_length + 4;
    uint8_t header[8];
    if (stream.Read(header, 8) != 8 || std::memcmp(header + 4, kIdatName, 4) != 0) break;
    chunk_length = platform::LoadBe32(header);
    if (chunk_length > INT32_MAX) return false;
    position += 8;
  }
  stream.SetPosition(position);
  return true;
}

}  // namespace png
