// Reading the image data whole: the data of a run of IDAT chunks gathered with every CRC
// tested, and libdeflate's inflate taken only for a stream that fills the image exactly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "platform/stream.h"
#include "png/idat_gather.h"
#include "png/libdeflate_layer.h"
#include "tests/support/png_builder.h"

namespace tests {
namespace {

// The signature and the frame of the first chunk: where a load hands over to the IDAT chunk.
constexpr int64_t kFirstData = 16;

struct Gathered {
  bool result = false;
  Bytes data;
  int64_t position = 0;
};

// Places the stream just after the first chunk's type, as a load would, and reads that chunk's
// length big-endian from bytes 8 to 11, right after the signature; bytes 00 00 00 02 there give 2.
// The gathered bytes are copied only when the run is accepted, but the position is recorded either
// way to show where gathering stopped.
Gathered Gather(const Bytes& file) {
  platform::TMemoryStream stream{Bytes(file)};
  stream.SetPosition(kFirstData);
  png::GatheredIdat gathered;
  Gathered out;
  const int32_t length = (file[8] << 24) | (file[9] << 16) | (file[10] << 8) | file[11];
  out.result = png::GatherIdatRun(stream, length, gathered);
  if (out.result) out.data.assign(gathered.data.get(), gathered.data.get() + gathered.size);
  out.position = stream.Position();
  return out;
}

TEST(GatherIdatRun, JoinsTheRunAndStopsBeforeTheNextChunk) {
  PngBuilder builder;
  builder.Chunk("IDAT", {'a', 'b'}).Chunk("IDAT", {}).Chunk("IDAT", {'c', 'd', 'e'});
  // The run ends here, before the tEXt chunk. Gathering must stop at that chunk's length field, so
  // the empty IDAT adds nothing and the IDAT after tEXt is not joined.
  const auto run_end = static_cast<int64_t>(builder.Data().size());
  const Bytes file = builder.Chunk("tEXt", {'k', 0, 'v'}).Chunk("IDAT", {'f'}).Iend().Data();
  const Gathered gathered = Gather(file);
  ASSERT_TRUE(gathered.result);
  EXPECT_EQ(gathered.data, (Bytes{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(gathered.position, run_end);
}

TEST(GatherIdatRun, RunToTheEndOfTheStream) {
  // With no IEND the run ends at the end of the stream, and that still counts as success.
  const Bytes file = PngBuilder().Chunk("IDAT", {1, 2, 3}).Chunk("IDAT", {4}).Data();
  const Gathered gathered = Gather(file);
  ASSERT_TRUE(gathered.result);
  EXPECT_EQ(gathered.data, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(gathered.position, static_cast<int64_t>(file.size()));
}

TEST(GatherIdatRun, RefusesRunsWithAFault) {
  const Bytes data(100, 7);
  const Bytes sound = PngBuilder().Chunk("IDAT", data).Data();
  // Each file breaks one rule. It may have a CRC that does not match, first or later in the run,
  // or a chunk whose data or CRC is cut off. Or a following IDAT may be cut, or may declare a
  // length above 2^31 - 1, the largest a PNG length may be.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"BadCrcOnTheFirst", PngBuilder().BadCrcChunk("IDAT", data).Iend().Data()},
      {"BadCrcOnALaterOne",
       PngBuilder().Chunk("IDAT", data).Chunk("IDAT", {}).BadCrcChunk("IDAT", {1}).Iend().Data()},
      {"DataCutShort", Bytes(sound.begin(), sound.end() - 10)},
      {"CrcCutShort", Bytes(sound.begin(), sound.end() - 2)},
      {"NextDataCutShort", Concat({sound, Be32(5), {'I', 'D', 'A', 'T', 1, 2}})},
      {"NextLengthOf2To31", Concat({sound, Be32(0x80000000u), {'I', 'D', 'A', 'T'}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Gather(c.file).result);
  }
}

// A zlib stream of bytes that compress well, and the bytes.
struct Stream {
  Bytes plain;
  Bytes compressed;
};

Stream MakeStream() {
  // The bytes are the same on every call, so every test sees the same plain bytes and compressed
  // stream.
  Stream stream;
  for (int i = 0; i < 5000; ++i)
    stream.plain.push_back(static_cast<uint8_t>(i * i / 7));
  stream.compressed = ZlibCompress(stream.plain);
  return stream;
}

// Expected is the exact length the inflated stream must have. The first expected bytes of the
// buffer are copied out whether or not the call succeeded.
bool Inflate(const Bytes& compressed, size_t expected, Bytes* out = nullptr) {
  Bytes buffer(expected + 1);
  const bool result =
      png::InflateWhole(compressed.data(), compressed.size(), buffer.data(), expected);
  if (out != nullptr) *out = Bytes(buffer.begin(), buffer.begin() + static_cast<long>(expected));
  return result;
}

TEST(InflateWhole, TakesAStreamThatFillsTheImageExactly) {
  const Stream stream = MakeStream();
  Bytes out;
  ASSERT_TRUE(Inflate(stream.compressed, stream.plain.size(), &out));
  EXPECT_EQ(out, stream.plain);
}

TEST(InflateWhole, RefusesEveryOtherStream) {
  const Stream stream = MakeStream();
  const Bytes& good = stream.compressed;
  const size_t size = stream.plain.size();
  // The last byte of the checksum, and the second of the header, which makes its check fail.
  const auto damaged = [&](size_t at) {
    Bytes bytes = good;
    bytes.at(at) ^= 0x01;
    return bytes;
  };
  const Bytes damaged_checksum = damaged(good.size() - 1);
  const Bytes damaged_header = damaged(1);
  const struct {
    const char* name;
    Bytes compressed;
    size_t expected;
  } cases[] = {
      {"FewerBytesThanTheImage", good, size + 1},
      {"MoreBytesThanTheImage", good, size - 1},
      {"ByteAfterTheStream", Concat({good, {0}}), size},
      {"StreamCutShort", Bytes(good.begin(), good.end() - 1), size},
      {"ChecksumDamaged", damaged_checksum, size},
      {"HeaderCheckDamaged", damaged_header, size},
      {"ReservedBlockType", {0x78, 0x9C, 0x07, 0x00}, size},
      {"Empty", {}, size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Inflate(c.compressed, c.expected));
  }
}

}  // namespace
}  // namespace tests
