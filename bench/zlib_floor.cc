/*
 * Does the zlib-only work of a PNG codec. It pulls the compressed image data out of a PNG file and
 * inflates it, either in one call into a buffer of known size or in growing steps when the size is
 * unknown. It also deflates at a given level into a buffer sized by deflateBound. RunWhole is the
 * shared single-call path: one Z_FINISH call, and then the stream is ended whatever the result.
 */
#include "bench/zlib_floor.h"

#include <cstring>

#include "platform/bytes.h"

namespace bench {

namespace {

// Runs a stream over all of in into all of out in one call (inflate or deflate) and ends it;
// returns the bytes produced, or -1 unless the stream ended.
int64_t RunWhole(z_stream& stream, const Bytes& in, Bytes& out, int (*run)(z_streamp, int),
                 int (*end)(z_streamp)) {
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH the stream must end in this one call; an out buffer that is too small gives
  // another code, and so -1.
  const int code = run(&stream, Z_FINISH);
  const int64_t produced = static_cast<int64_t>(stream.total_out);
  end(&stream);
  return code == Z_STREAM_END ? produced : -1;
}

}  // namespace

Bytes ConcatenatedIdat(const Bytes& file) {
  static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes joined;
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return joined;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it takes 12 bytes
  // besides its data; an IHDR chunk of 13 bytes at offset 8 moves the walk to 33.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint64_t length = platform::LoadBe32(&file[at]);
    if (length > file.size() - at - 12) return Bytes{};
    const uint8_t* data = &file[at + 8];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      joined.insert(joined.end(), data, data + length);
    if (std::memcmp(&file[at + 4], "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return joined;
}

int64_t InflateInto(const Bytes& compressed, Bytes& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return -1;
  return RunWhole(stream, compressed, out, inflate, inflateEnd);
}

Bytes InflateAll(const Bytes& compressed) {
  z_stream stream{};
  Bytes out;
  if (inflateInit(&stream) != Z_OK) return out;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  int code = Z_OK;
  while (code == Z_OK) {
    // Each round adds 1 MiB, and inflate writes after the total_out bytes already produced; the
    // loop stops at the first code other than Z_OK.
    out.resize(out.size() + (size_t{1} << 20));
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    code = inflate(&stream, Z_NO_FLUSH);
  }
  out.resize(stream.total_out);
  inflateEnd(&stream);
  if (code != Z_STREAM_END) out.clear();
  return out;
}

int64_t DeflateAtLevel(int level, const Bytes& raw, Bytes& out) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, kWindowBits, kMemLevel, kStrategy) != Z_OK) {
    return -1;
  }
  // deflateBound gives room for the worst case, so the single Z_FINISH call in RunWhole can
  // finish.
  out.resize(deflateBound(&stream, static_cast<uLong>(raw.size())));
  return RunWhole(stream, raw, out, deflate, deflateEnd);
}

}  // namespace bench
