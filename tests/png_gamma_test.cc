/*
 * Loads one-pixel files whose gAMA chunk carries a chosen value, then checks the decode and encode
 * tables the image builds from that value. It also checks which values leave both tables as the
 * identity, how a gAMA payload of another length is read, what a new chunk holds and writes, and
 * what copying an image carries over. Every loaded image goes through LoadWithGamma, so the tables
 * are seen only after a full load.
 */
#include <gtest/gtest.h>

#include "png/chunk_gama.h"
#include "png/png_object.h"
#include "tests/support/exception_matchers.h"
#include "tests/support/png_fixtures.h"
#include "tests/support/png_test_support.h"

namespace png {
namespace {

using tests::Bytes;

// The file has the header, then gAMA, then one image-data row, then the end chunk, so the gAMA
// chunk is read before any pixel data.
std::unique_ptr<TPNGObject> LoadWithGamma(const Bytes& gamma_data) {
  return tests::LoadPng(
      tests::OnePixelStart().Chunk("gAMA", gamma_data).Idat({0, 1}).Iend().Data());
}

TEST(PngGamma, TablesForKnownValues) {
  struct Entry {
    int index;
    int value;
  };
  struct Case {
    uint32_t gamma;
    std::vector<Entry> decode;
    std::vector<Entry> encode;
  };
  // At 100000 the two tables are not inverses. Encode 186 gives 128, matching decode 128 -> 186.
  // Encode 20 gives 20 but encode 21 gives 1, and decode 254 and 255 both give 255.
  const std::vector<Case> cases = {
      {100000,
       {{0, 0}, {1, 21}, {64, 136}, {128, 186}, {192, 224}, {254, 255}, {255, 255}},
       {{186, 128}, {255, 255}, {1, 1}, {20, 20}, {21, 1}}},
      {50000, {{1, 2}, {128, 136}}, {{2, 1}, {5, 5}}},
  };
  for (const Case& c : cases) {
    auto image = LoadWithGamma(tests::Be32(c.gamma));
    for (const Entry& e : c.decode) {
      EXPECT_EQ(image->DecodeGammaTable[e.index], e.value) << c.gamma << " decode " << e.index;
    }
    for (const Entry& e : c.encode) {
      EXPECT_EQ(image->EncodeGammaTable[e.index], e.value) << c.gamma << " encode " << e.index;
    }
  }
}

TEST(PngGamma, ValuesThatLeaveTheIdentity) {
  // Both 45455 and 0 leave all 256 entries of both tables at the identity.
  for (uint32_t gamma : {45455u, 0u}) {
    auto image = LoadWithGamma(tests::Be32(gamma));
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(image->DecodeGammaTable[i], i) << gamma;
      ASSERT_EQ(image->EncodeGammaTable[i], i) << gamma;
    }
  }
}

TEST(PngGamma, DataOfAnotherLengthReadsAsOne) {
  // A payload of 0 or 8 bytes is read as gamma 1 and PayloadSize becomes 4. The tables this gives
  // send decode 0 and 254 to 0, and encode 0 to 254.
  for (const Bytes& data : {Bytes{}, Bytes(8, 0)}) {
    auto image = LoadWithGamma(data);
    EXPECT_EQ(image->DecodeGammaTable[0], 0);
    EXPECT_EQ(image->DecodeGammaTable[254], 0);
    EXPECT_EQ(image->DecodeGammaTable[255], 255);
    EXPECT_EQ(image->EncodeGammaTable[0], 254);
    auto* gamma = image->Chunks.FirstChunkOfClass<TChunkgAMA>();
    EXPECT_EQ(gamma->GetGammaValue(), 1u);
    EXPECT_EQ(gamma->PayloadSize, 4);
  }
}

// A fresh chunk's first four payload bytes hold 1. After SetGammaValue(0), the written chunk is
// length 4, the type, then four zero bytes.
TEST(PngGamma, NewChunkHoldsOneAndSavesItsFourBytes) {
  TPNGObject image;
  TChunkgAMA gamma(&image);
  EXPECT_EQ(Bytes(gamma.Payload.begin(), gamma.Payload.begin() + 4), (Bytes{0, 0, 0, 1}));
  gamma.SetGammaValue(0);
  platform::TMemoryStream stream;
  gamma.WriteChunk(stream);
  EXPECT_EQ(Bytes(stream.Bytes().begin(), stream.Bytes().begin() + 12),
            (Bytes{0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 0, 0, 0}));
}

// Assign copies the gamma value 100000 but leaves the copy's decode table at the identity, so
// entry 1 stays 1 where the source has 21. CopyFrom with a chunk of another class raises
// EPngError.
TEST(PngGamma, CopyingAnImageCopiesTheValueButNotTheTables) {
  auto source = LoadWithGamma(tests::Be32(100000));
  TPNGObject copy;
  copy.Assign(*source);
  EXPECT_EQ(copy.DecodeGammaTable[1], 1);
  EXPECT_EQ(copy.Chunks.FirstChunkOfClass<TChunkgAMA>()->GetGammaValue(), 100000u);

  TChunkIEND other(&copy);
  EXPECT_EQ(
      tests::RaisedClass([&] { copy.Chunks.FirstChunkOfClass<TChunkgAMA>()->CopyFrom(other); }),
      "EPngError");
}

}  // namespace
}  // namespace png
