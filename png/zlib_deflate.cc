// The compression half of the zlib layer: the image data's stream set up for libdeflate, and
// the one-shot zlib compression of memory blocks.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "png/exceptions.h"
#include "png/libdeflate_layer.h"
#include "png/messages.h"
#include "png/zlib_layer.h"

namespace png {

namespace {

constexpr uInt kWorkBufferSize = 256;

int InitialiseDeflate(z_stream& stream, uint8_t level) {
  return deflateInit_(&stream, level, kZlibVersionText, static_cast<int>(sizeof(z_stream)));
}

// zlib's default for deflateInit: a 32 KiB window, which libdeflate's deflate uses too.
constexpr int kWindowBits = 15;

// The two bytes that open a zlib stream, as zlib writes them for the level.
std::array<uint8_t, 2> ZlibHeader(uint8_t level) {
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (level_flags << 6);
  header += 31 - header % 31;
  return {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
}

}  // namespace

// A level outside 0 to 9, which zlib would refuse, raises here, so that a save never starts
// on a stream that cannot compress.
void OpenDeflate(platform::TStream& stream, uint8_t level, uint32_t buffer_size,
                 TZlibStreamContext& context) {
  if (level > Z_BEST_COMPRESSION) RaiseZlibError(Z_STREAM_ERROR);
  context = TZlibStreamContext{};
  context.FileStream = &stream;
  context.DeflateHeader = ZlibHeader(level);
  context.DeflateLevel = LibdeflateLevel(level);
  context.ChunkSize = std::clamp<uint32_t>(buffer_size, 1, INT32_MAX);
}

void CloseDeflate(TZlibStreamContext& context) {
  context.Gathered.reset();
  context.GatheredSize = 0;
  context.GatheredRoom = 0;
}

bool CompressBlock(const uint8_t* data, int32_t size, uint8_t level, std::string& message,
                   int32_t& compressed_size, std::vector<uint8_t>& block) {
  compressed_size = 0;
  block.clear();
  z_stream stream{};
  // A refused initialisation shows up as an error of the first deflate call.
  InitialiseDeflate(stream, level);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = size > 0 ? static_cast<uInt>(size) : 0;
  std::array<uint8_t, kWorkBufferSize> work;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_out == 0) {
      stream.next_out = work.data();
      stream.avail_out = kWorkBufferSize;
    }
    const uInt input_before = stream.avail_in;
    const uInt room_before = stream.avail_out;
    result = deflate(&stream, Z_FINISH);
    const uInt produced = room_before - stream.avail_out;
    const bool stuck = result == Z_OK && produced == 0 && stream.avail_in == input_before;
    if (result < 0 || stuck || block.size() + produced > INT32_MAX) {
      message = stream.msg != nullptr ? stream.msg : "";
      deflateEnd(&stream);
      return false;
    }
    block.insert(block.end(), stream.next_out - produced, stream.next_out);
    compressed_size = static_cast<int32_t>(block.size());
  }
  deflateEnd(&stream);
  return true;
}

}  // namespace png
