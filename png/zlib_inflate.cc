// The decompression half of the zlib layer.
#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/bytes.h"
#include "png/adler32.h"
#include "png/zlib_layer.h"

namespace png {

namespace {

constexpr size_t kInflateBufferSize = 65535;
constexpr uInt kBlockWorkSize = 256;

}  // namespace

void OpenInflate(platform::TStream& stream, TZlibStreamContext& context) {
  context.ZStream = z_stream{};
  context.IoBuffer.assign(kInflateBufferSize, 0);
  context.FileStream = &stream;
  // A refused initialisation shows up as an error from the first inflate call.
  inflateInit_(&context.ZStream, kZlibVersionText, static_cast<int>(sizeof(z_stream)));
  // InflateChecked tests the checksum instead.
  inflateValidate(&context.ZStream, 0);
  context.Adler = 1;
  context.LastInput = {};
}

int InflateChecked(TZlibStreamContext& context) {
  z_stream& z = context.ZStream;
  const uint8_t* const output = z.next_out;
  const uint8_t* const input = z.next_in;
  const int code = inflate(&z, Z_NO_FLUSH);
  if (code < 0 || code == Z_NEED_DICT) return code;
  // Only the bytes this call wrote are added to the running Adler-32, so summed over all calls it
  // covers the whole inflated output; error returns skip the update.
  context.Adler = Adler32Update(context.Adler, output, static_cast<size_t>(z.next_out - output));
  // The last four bytes taken in, across calls.
  const size_t taken = static_cast<size_t>(z.next_in - input);
  std::array<uint8_t, 4>& last = context.LastInput;
  // When four or more bytes were taken, the last four come straight from this call's input.
  // Otherwise the old bytes shift left by taken and the new ones fill the end; with taken 1,
  // {a,b,c,d} becomes {b,c,d,x}.
  if (taken >= last.size()) {
    std::copy_n(z.next_in - last.size(), last.size(), last.begin());
  } else if (taken > 0) {
    std::copy(last.begin() + taken, last.end(), last.begin());
    std::copy_n(input, taken, last.end() - taken);
  }
  // At the stream's end the last four bytes taken are zlib's trailer, the stored Adler-32 in
  // big-endian order.
  if (code == Z_STREAM_END && platform::LoadBe32(last.data()) != context.Adler) {
    return Z_DATA_ERROR;
  }
  return code;
}

void CloseInflate(TZlibStreamContext& context) {
  inflateEnd(&context.ZStream);
  // Assigning an empty vector, not calling clear, also releases the buffer's storage.
  context.IoBuffer = std::vector<uint8_t>();
}

bool DecompressBlock(const uint8_t* data, int32_t size, std::vector<uint8_t>& block,
                     int32_t& decompressed_size, std::string& message) {
  bool result = true;
  decompressed_size = 0;
  block.clear();
  z_stream stream{};
  inflateInit_(&stream, kZlibVersionText, static_cast<int>(sizeof(z_stream)));
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = size > 0 ? static_cast<uInt>(size) : 0;
  std::array<uint8_t, kBlockWorkSize> work;
  stream.avail_out = 0;
  for (;;) {
    // The 256-byte work array is reused once full; before marks where this call starts writing, so
    // only its new bytes are appended.
    if (stream.avail_out == 0) {
      stream.next_out = work.data();
      stream.avail_out = kBlockWorkSize;
    }
    uint8_t* const before = stream.next_out;
    const int code = inflate(&stream, Z_NO_FLUSH);
    if (code < 0 || code == Z_NEED_DICT) {
      result = false;
      message = stream.msg != nullptr ? stream.msg : "";
      break;
    }
    const int64_t produced = stream.next_out - before;
    // The limit is checked before appending, so block never exceeds kMaxDecompressedBlock.
    if (static_cast<int64_t>(block.size()) + produced > kMaxDecompressedBlock) {
      result = false;
      message.clear();
      break;
    }
    block.insert(block.end(), before, stream.next_out);
    decompressed_size += static_cast<int32_t>(produced);
    if (code == Z_STREAM_END) break;
  }
  // Reached on success and on both failure paths, so zlib's state is always released.
  inflateEnd(&stream);
  return result;
}

}  // namespace png
