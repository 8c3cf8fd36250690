// Large uncompressed BMP files loaded from disk are mapped, not copied: a crop of such a
// bitmap is a view of the file's rows. Everything must come out as from a bitmap in memory.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bytes.h"
#include "platform/dib.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/program_runner.h"
#include "trim/border.h"

namespace {

using platform::TBitmap;
using tests::BmpFixture;

struct MapCase {
  const char* name;
  int bits;
  int width;  // odd for packed pixels: their rows end inside a byte
  std::vector<uint32_t> masks;
};

std::vector<MapCase> MapCases() {
  return {
      {"Bits1", 1, 4099, {}},  {"Bits4", 4, 2049, {}},
      {"Bits8", 8, 1027, {}},  {"Rgb565", 16, 513, {0xF800, 0x07E0, 0x001F}},
      {"Bits24", 24, 345, {}}, {"Bits32", 32, 257, {}},
  };
}

// A noisy file (tests::NoisyBmp) just large enough to be mapped.
std::vector<uint8_t> NoisyFile(const MapCase& c, bool top_down) {
  BmpFixture fixture = tests::NoisyBmp(c.width, c.bits, c.masks, 3, top_down);
  if (c.bits <= 8) fixture.colours = tests::TestColours(1 << c.bits);
  return tests::BuildBmp(fixture);
}

std::vector<uint8_t> Saved(TBitmap& bitmap) {
  platform::TMemoryStream out;
  bitmap.SaveToStream(out);
  return out.Bytes();
}

class MappedBmpTest : public tests::TemporaryFolderTest {
 protected:
  // Writes a noisy 24-bit file large enough to be mapped, loads it into bitmap and returns
  // the file's bytes.
  std::vector<uint8_t> LoadNoisyFile(TBitmap& bitmap) {
    std::vector<uint8_t> bytes = NoisyFile(MapCases()[4], false);
    path_ = PathOf("noise.bmp");
    tests::WriteBytes(path_, bytes);
    bitmap.LoadFromFile(path_);
    return bytes;
  }

  std::string path_;  // of the file, set by LoadNoisyFile
};

class MappedBmpCrop : public MappedBmpTest,
                      public testing::WithParamInterface<std::tuple<MapCase, bool>> {};

TEST_P(MappedBmpCrop, CropsAndSavesAsABitmapInMemoryDoes) {
  const auto& [c, top_down] = GetParam();
  const std::vector<uint8_t> bytes = NoisyFile(c, top_down);
  const std::string path = PathOf("noise.bmp");
  tests::WriteBytes(path, bytes);

  TBitmap from_file;
  from_file.LoadFromFile(path);
  TBitmap in_memory;
  platform::TMemoryStream stream{std::vector<uint8_t>(bytes)};
  in_memory.LoadFromStream(stream);
  EXPECT_EQ(Saved(from_file), Saved(in_memory));

  // A left edge on a byte boundary keeps both crops in place; the right edge ends inside a
  // byte for packed pixels, so spare bits must be cleared on the way out.
  const int left = 8;
  const platform::TRect box = platform::Rect(left, 5, c.width - 2, from_file.Height() - 7);
  ASSERT_TRUE(from_file.CropInPlace(box));
  ASSERT_TRUE(in_memory.CropInPlace(box));
  EXPECT_EQ(from_file.Width(), box.Right - box.Left);
  EXPECT_EQ(from_file.Height(), box.Bottom - box.Top);
  for (int y : {0, from_file.Height() / 2, from_file.Height() - 1}) {
    for (int x : {0, 1, from_file.Width() - 1}) {
      EXPECT_EQ(from_file.Canvas().Pixels(x, y), in_memory.Canvas().Pixels(x, y));
    }
  }
  EXPECT_EQ(Saved(from_file), Saved(in_memory));
  // A copy of the view (the bitmap is written while another shares it) holds the same.
  TBitmap sharing;
  sharing.Assign(from_file);
  from_file.Canvas().SetPixels(0, 0, platform::RGB(1, 2, 3));
  EXPECT_EQ(Saved(sharing), Saved(in_memory));
  EXPECT_EQ(tests::FileBytes(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Bmp, MappedBmpCrop,
                         testing::Combine(testing::ValuesIn(MapCases()), testing::Bool()),
                         tests::OrientedCaseName());

// Crops of packed pixels whose right edge falls inside a byte, with a left edge on a byte
// boundary so that a mapped file is cropped to a view of its rows.
struct PackedCropCase {
  const char* name;
  int bits;
  int file_width;
  int left;
  int top;
  int right_cut;
  int bottom_cut;
  bool stride_kept;  // the crop's rows need as many bytes as the file's
};

const PackedCropCase kPackedCrops[] = {
    {"Bits1StrideKept", 1, 4096, 8, 2, 5, 2, true},
    // Every row of the file: a bottom-up view ends where the file's pixels do.
    {"Bits1StrideKeptAllRows", 1, 4096, 8, 0, 5, 0, true},
    {"Bits1StrideChanges", 1, 4099, 8, 2, 8, 2, false},
    {"Bits4StrideKept", 4, 2048, 2, 2, 3, 2, true},
    {"Bits4StrideChanges", 4, 2049, 2, 2, 4, 2, false},
};

void PrintTo(const PackedCropCase& c, std::ostream* os) {
  *os << c.name;
}

// The bits of a saved BMP past each row's pixels, spare bits of the last byte and padding,
// are all zero.
void ExpectNothingPastThePixels(const std::vector<uint8_t>& file) {
  ASSERT_GE(file.size(), 54u);
  const uint32_t offset = platform::LoadLe32(&file[10]);
  const int64_t width = static_cast<int32_t>(platform::LoadLe32(&file[18]));
  const int64_t height = static_cast<int32_t>(platform::LoadLe32(&file[22]));
  const int bits = platform::LoadLe16(&file[28]);
  const int64_t stride = platform::DibStride(width, bits);
  const int64_t used = (width * bits + 7) / 8;
  const uint8_t end_mask = platform::RowEndMask(width, bits);
  ASSERT_EQ(static_cast<int64_t>(file.size()), offset + stride * height);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = &file[static_cast<size_t>(offset + stride * y)];
    ASSERT_EQ(row[used - 1] & ~end_mask, 0) << "row " << y;
    for (int64_t i = used; i < stride; ++i)
      ASSERT_EQ(row[i], 0) << "row " << y << ", byte " << i;
  }
}

class MappedPackedCrop : public MappedBmpTest,
                         public testing::WithParamInterface<std::tuple<PackedCropCase, bool>> {};

// Whichever road crops a noisy file (a view of the mapped rows, a crop in memory of its own,
// a copy), the saved bytes are the same and hold nothing of the pixels cut off.
TEST_P(MappedPackedCrop, EveryRoadWritesTheSameFileWithNothingPastThePixels) {
  const auto& [c, top_down] = GetParam();
  const std::vector<uint8_t> bytes = NoisyFile(MapCase{c.name, c.bits, c.file_width, {}}, top_down);
  const std::string path = PathOf("noise.bmp");
  tests::WriteBytes(path, bytes);
  TBitmap mapped;
  mapped.LoadFromFile(path);
  const trim::ContentBox box{c.left, c.top, c.file_width - 1 - c.right_cut,
                             mapped.Height() - 1 - c.bottom_cut};
  const int width = box.right - box.left + 1;
  ASSERT_EQ(platform::DibStride(width, c.bits) == platform::DibStride(c.file_width, c.bits),
            c.stride_kept);
  ASSERT_NE(platform::RowEndMask(width, c.bits), 0xFF);

  // Pixels shared with another bitmap are not cropped in place but copied.
  TBitmap copied;
  copied.LoadFromFile(path);
  TBitmap keeper;
  keeper.Assign(copied);
  TBitmap copied_dest;
  trim::CropToBox(copied, copied_dest, box);
  ASSERT_NE(copied.Handle(), keeper.Handle());
  const std::vector<uint8_t> expected = Saved(copied);
  ExpectNothingPastThePixels(expected);

  TBitmap in_memory;
  platform::TMemoryStream stream{std::vector<uint8_t>(bytes)};
  in_memory.LoadFromStream(stream);
  TBitmap in_memory_dest;
  trim::CropToBox(in_memory, in_memory_dest, box);
  EXPECT_EQ(Saved(in_memory), expected);

  const platform::HBITMAP before = mapped.Handle();
  TBitmap mapped_dest;
  trim::CropToBox(mapped, mapped_dest, box);
  ASSERT_EQ(mapped.Handle(), before);  // a view of the file's rows
  EXPECT_EQ(Saved(mapped), expected);
  // Written while shared, the bitmap takes a copy of the view, which saves the same.
  mapped.ScanLine(0);
  ASSERT_NE(mapped.Handle(), before);
  EXPECT_EQ(Saved(mapped), expected);
  EXPECT_EQ(tests::FileBytes(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Bmp, MappedPackedCrop,
                         testing::Combine(testing::ValuesIn(kPackedCrops), testing::Bool()),
                         tests::OrientedCaseName());

TEST_F(MappedBmpTest, WritingPixelsLeavesTheFileAlone) {
  TBitmap bitmap;
  const std::vector<uint8_t> bytes = LoadNoisyFile(bitmap);
  for (int y = 0; y < bitmap.Height(); y += 7)
    bitmap.Canvas().SetPixels(y % bitmap.Width(), y, platform::RGB(9, 8, 7));
  EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), static_cast<platform::TColor>(platform::RGB(9, 8, 7)));
  EXPECT_EQ(tests::FileBytes(path_), bytes);
}

TEST_F(MappedBmpTest, FileCutShortUnderTheMapIsAnErrorNotACrash) {
  TBitmap bitmap;
  LoadNoisyFile(bitmap);
  // Another program truncates the file in place while the picture is loaded.
  ASSERT_EQ(::truncate(path_.c_str(), 100), 0);
  // Every row can still be read; those past the file's new end read as zeros.
  unsigned sum = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    sum += bitmap.ScanLine(y)[0];
  EXPECT_EQ(bitmap.ScanLine(0)[0], 0) << sum;  // the top row, last in the file
  platform::TMemoryStream out;
  EXPECT_THROW(bitmap.SaveToStream(out), platform::EReadError);
  EXPECT_EQ(out.Size(), 0);
}

// The same, when nothing reads the rows before the save: the system call that writes them
// straight from the map is the first to meet the missing pages.
TEST_F(MappedBmpTest, FileCutShortBeforeTheSaveIsAReadError) {
  for (const bool cropped : {false, true}) {
    SCOPED_TRACE(cropped ? "cropped" : "whole");
    TBitmap bitmap;
    LoadNoisyFile(bitmap);
    // A view of rows shorter than the file's, written from the map a piece at a time.
    if (cropped) {
      ASSERT_TRUE(
          bitmap.CropInPlace(platform::Rect(1, 1, bitmap.Width() - 1, bitmap.Height() - 1)));
    }
    ASSERT_EQ(::truncate(path_.c_str(), 100), 0);
    const std::string saved = path_ + ".saved.bmp";
    EXPECT_THROW(bitmap.SaveToFile(saved), platform::EReadError);
    EXPECT_FALSE(std::filesystem::exists(saved));
    EXPECT_EQ(tests::FolderEntries(std::filesystem::path(path_).parent_path()).size(), 1u);
  }
}

}  // namespace
