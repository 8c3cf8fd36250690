// The trim program run on PNG files in a temporary folder. Inputs are composed from raw
// scanlines with zlib, and outputs are judged by libpng, pngcheck and zlib, so that neither
// side leans on the codec itself.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bmp_builder.h"
#include "tests/support/encoder_test_support.h"
#include "tests/support/framed_picture.h"
#include "tests/support/png_builder.h"
#include "tests/support/png_test_support.h"
#include "tests/support/program_runner.h"

namespace {

using tests::Bytes;
using tests::ChunkBytes;
using tests::FileBytes;
using tests::Format;
using tests::Frame;
using tests::FramedPicture;
using tests::PaletteData;
using tests::Picture;
using tests::PngOf;
using tests::RawImageData;
using tests::Rgb;
using tests::RunResult;
using tests::RunTrim;
using tests::Scanline;
using tests::ScanlinesOf;
using tests::SetOldModificationTime;
using tests::WriteBytes;

// The level the decoder's grey ramp gives a grey sample at 8 bits.
uint8_t GreyLevel(uint32_t sample, uint32_t depth) {
  switch (depth) {
    case 1:
      return static_cast<uint8_t>(sample * 255);
    case 2:
      return static_cast<uint8_t>(sample * 85);
    case 4:
      return static_cast<uint8_t>(sample * 17);
    case 16:
      return static_cast<uint8_t>(sample >> 8);
    default:
      return static_cast<uint8_t>(sample);
  }
}

// The colour a pixel shows: grey levels, palette colours, the high bytes of colour samples;
// alpha plays no part.
Rgb ColourOf(const Picture& picture, uint32_t x, uint32_t y) {
  const uint32_t depth = picture.format.bit_depth;
  switch (picture.format.colour_type) {
    case 3:
      return picture.palette[picture.Sample(x, y, 0)];
    case 0:
    case 4: {
      const uint8_t grey = GreyLevel(picture.Sample(x, y, 0), depth);
      return {grey, grey, grey};
    }
    default: {
      const int shift = depth == 16 ? 8 : 0;
      return {static_cast<uint8_t>(picture.Sample(x, y, 0) >> shift),
              static_cast<uint8_t>(picture.Sample(x, y, 1) >> shift),
              static_cast<uint8_t>(picture.Sample(x, y, 2) >> shift)};
    }
  }
}

Rgb DecodedColour(const tests::DecodedPng& image, uint32_t x, uint32_t y) {
  if (image.colour_type == 3) {
    const uint32_t index = tests::SampleOf(image, x, y, 0);
    if (3 * index + 2 >= image.palette_rgb.size()) return {0, 0, 0};
    return {image.palette_rgb[3 * index], image.palette_rgb[3 * index + 1],
            image.palette_rgb[3 * index + 2]};
  }
  return {static_cast<uint8_t>(tests::SampleOf(image, x, y, 0)),
          static_cast<uint8_t>(tests::SampleOf(image, x, y, 1)),
          static_cast<uint8_t>(tests::SampleOf(image, x, y, 2))};
}

std::vector<std::string> OnlyCriticalChunks(bool indexed, size_t idat_count,
                                            bool transparency = false) {
  std::vector<std::string> types{"IHDR"};
  if (indexed) types.push_back("PLTE");
  if (transparency) types.push_back("tRNS");
  types.insert(types.end(), idat_count, "IDAT");
  types.push_back("IEND");
  return types;
}

// The image data is one zlib stream with the header of level 9 (78 DA), which zlib inflates
// whole, its checksum included, with no byte after its end (InflateImageData), and in which
// every scanline, of every Adam7 pass when interlaced, carries filter type 1 (Sub).
void ExpectLevel9AndSubFilters(const Bytes& file, const tests::DecodedPng& image) {
  const std::vector<Bytes> payloads = tests::IdatPayloadsOf(file);
  ASSERT_FALSE(payloads.empty());
  ASSERT_GE(payloads[0].size(), 2u);
  EXPECT_EQ(payloads[0][0], 0x78);
  EXPECT_EQ(payloads[0][1], 0xDA);
  const Bytes raw = tests::InflateImageData(file);
  const uint32_t bits_per_pixel = static_cast<uint32_t>(image.bit_depth) *
                                  tests::SamplesPerPixel(static_cast<uint8_t>(image.colour_type));
  size_t at = 0;
  for (const Scanline& line : ScanlinesOf(image.width, image.height, image.interlace == 1)) {
    ASSERT_LT(at, raw.size());
    ASSERT_EQ(raw[at], 1) << "scanline of row " << line.y << " from column " << line.x0;
    at += 1 + (static_cast<size_t>(line.count) * bits_per_pixel + 7) / 8;
  }
  EXPECT_EQ(at, raw.size());
}

class TrimPngEndToEndTest : public tests::TemporaryFolderTest {};

TEST_F(TrimPngEndToEndTest, TrimsEveryColourTypeAndBitDepth) {
  constexpr Format kFormats[] = {{0, 1}, {0, 2}, {0, 4},  {0, 8}, {0, 16}, {3, 1}, {3, 2}, {3, 4},
                                 {3, 8}, {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  constexpr uint32_t kWidth = 23;
  constexpr uint32_t kHeight = 19;
  constexpr Frame kFrame{3, 2, 3, 4};
  constexpr uint32_t kTrimmedWidth = kWidth - kFrame.left - kFrame.right;
  constexpr uint32_t kTrimmedHeight = kHeight - kFrame.top - kFrame.bottom;
  struct Case {
    std::string path;
    Picture picture;
    bool interlaced;
  };
  std::vector<Case> cases;
  std::vector<std::string> paths;
  for (const Format& format : kFormats) {
    for (const bool interlaced : {false, true}) {
      const std::string name = "type" + std::to_string(format.colour_type) + "-" +
                               std::to_string(format.bit_depth) + "bit" +
                               (interlaced ? "-adam7" : "") + ".png";
      cases.push_back({PathOf(name), FramedPicture(format, kWidth, kHeight, kFrame), interlaced});
      const Bytes input = PngOf(cases.back().picture, interlaced).Iend().Data();
      ASSERT_EQ(tests::DecodeWithLibpng(input).error, "") << name;
      WriteBytes(cases.back().path, input);
      paths.push_back(cases.back().path);
    }
  }

  const RunResult result = RunTrim(paths);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Bytes file = FileBytes(c.path);
    EXPECT_EQ(tests::PngcheckComplaint(file), "");
    const tests::DecodedPng image = tests::DecodeWithLibpng(file);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, kTrimmedWidth);
    ASSERT_EQ(image.height, kTrimmedHeight);
    EXPECT_EQ(image.interlace, c.interlaced ? 1 : 0);

    // Truecolour comes back as 8-bit truecolour, and every image with an alpha channel as
    // 8-bit truecolour with alpha; the others as indexed images at the bit depth of the
    // bitmap that held them (2-bit in a 4-bit one, 16-bit grey in an 8-bit one).
    const Format format = c.picture.format;
    const bool alpha = format.colour_type == 4 || format.colour_type == 6;
    const bool truecolour = format.colour_type == 2 || alpha;
    const int bitmap_depth = format.bit_depth == 1 ? 1 : format.bit_depth <= 4 ? 4 : 8;
    if (truecolour) {
      EXPECT_EQ(image.colour_type, alpha ? 6 : 2);
      EXPECT_EQ(image.bit_depth, 8);
    } else {
      EXPECT_EQ(image.colour_type, 3);
      EXPECT_EQ(image.bit_depth, bitmap_depth);
      ASSERT_EQ(image.palette_rgb.size(), 3u << bitmap_depth);
    }
    if (format.colour_type == 0) {
      // The grey ramp of the decoder, unchanged.
      const uint32_t entries = 1u << bitmap_depth;
      for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t grey = static_cast<uint8_t>(i * 255 / (entries - 1));
        EXPECT_EQ(Rgb({image.palette_rgb[3 * i], image.palette_rgb[3 * i + 1],
                       image.palette_rgb[3 * i + 2]}),
                  Rgb({grey, grey, grey}))
            << "palette entry " << i;
      }
    }
    for (uint32_t y = 0; y < kTrimmedHeight; ++y) {
      for (uint32_t x = 0; x < kTrimmedWidth; ++x) {
        ASSERT_EQ(DecodedColour(image, x, y), ColourOf(c.picture, x + kFrame.left, y + kFrame.top))
            << "at " << x << ", " << y;
      }
    }
    EXPECT_EQ(tests::ChunkTypesOf(file),
              OnlyCriticalChunks(!truecolour, tests::IdatPayloadsOf(file).size()));
    ExpectLevel9AndSubFilters(file, image);
  }
}

// Whatever the loaded file held beside its image, the trimmed file holds only the header,
// the palette of an indexed image, the transparency of a file that had some, the image data
// and the end.
TEST_F(TrimPngEndToEndTest, KeepsOnlyCriticalChunks) {
  const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'f', 'r', 'a', 'm', 'e', 'd'};
  Bytes compressed_text = {'T', 'i', 't', 'l', 'e', 0, 0};
  const Bytes title = tests::ZlibCompress({'A', ' ', 't', 'i', 't', 'l', 'e'});
  compressed_text.insert(compressed_text.end(), title.begin(), title.end());
  const Bytes time = {0x07, 0xE8, 5, 17, 12, 30, 45};
  const struct {
    const char* name;
    Format format;
    bool interlaced;
    Bytes transparency;  // empty: no tRNS chunk
  } kCases[] = {
      {"truecolour-key.png", {2, 8}, false, {0, 250, 0, 240, 0, 10}},
      {"grey-key.png", {0, 4}, true, {0, 15}},
      {"indexed-alphas.png", {3, 4}, false, {0, 128, 255}},
      {"indexed-key.png", {3, 8}, true, {255, 0}},
      {"rgba.png", {6, 16}, false, {}},
  };
  std::vector<std::string> paths;
  for (const auto& c : kCases) {
    paths.push_back(PathOf(c.name));
    const Bytes before_palette =
        tests::Concat({ChunkBytes("gAMA", tests::Be32(45455)), ChunkBytes("tEXt", text),
                       ChunkBytes("prVt", {1, 2, 3})});
    const Bytes after_palette =
        c.transparency.empty() ? Bytes{} : ChunkBytes("tRNS", c.transparency);
    const Picture picture = FramedPicture(c.format, 21, 14, {2, 1, 1, 3});
    WriteBytes(paths.back(), PngOf(picture, c.interlaced, before_palette, after_palette)
                                 .Chunk("tIME", time)
                                 .Chunk("zTXt", compressed_text)
                                 .Chunk("prVt", {4})
                                 .Iend()
                                 .Data());
  }

  const RunResult result = RunTrim(paths);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const Bytes file = FileBytes(paths[i]);
    const tests::DecodedPng image = tests::DecodeWithLibpng(file);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.width, 18u);
    EXPECT_EQ(image.height, 10u);
    EXPECT_EQ(tests::ChunkTypesOf(file), OnlyCriticalChunks(kCases[i].format.colour_type != 2 &&
                                                                kCases[i].format.colour_type != 6,
                                                            1, !kCases[i].transparency.empty()));
  }
}

// The image data is one level-9 stream: cut into several IDAT chunks when it is large (noise
// does not compress), and unlike what level 7 makes for a picture with long repeats.
TEST_F(TrimPngEndToEndTest, WritesOneLevel9Stream) {
  Picture woven = FramedPicture({2, 8}, 66, 50, {1, 1, 1, 1});
  for (uint32_t y = 1; y < 49; ++y) {
    for (uint32_t x = 1; x < 65; ++x) {
      const uint32_t u = x - 1;
      const uint32_t v = y - 1;
      woven.samples[y][3 * x] = static_cast<uint16_t>((u ^ v) % 256);
      woven.samples[y][3 * x + 1] = static_cast<uint16_t>((u * 3 ^ v * 5) % 256);
      woven.samples[y][3 * x + 2] = static_cast<uint16_t>((u | v) * 7 % 256);
    }
  }
  const struct {
    const char* name;
    Picture picture;
    uint32_t width, height;
    size_t min_idat_count;
  } kCases[] = {
      {"noise.png", FramedPicture({2, 8}, 180, 150, {5, 5, 5, 5}), 170, 140, 2},
      {"woven.png", woven, 64, 48, 1},
  };
  std::vector<std::string> paths;
  for (const auto& c : kCases) {
    paths.push_back(PathOf(c.name));
    WriteBytes(paths.back(), PngOf(c.picture, false).Iend().Data());
  }

  const RunResult result = RunTrim(paths);
  EXPECT_EQ(result.status, 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const Bytes file = FileBytes(paths[i]);
    const tests::DecodedPng image = tests::DecodeWithLibpng(file);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.width, kCases[i].width);
    EXPECT_EQ(image.height, kCases[i].height);
    const size_t idat_count = tests::IdatPayloadsOf(file).size();
    EXPECT_GE(idat_count, kCases[i].min_idat_count);
    EXPECT_EQ(tests::ChunkTypesOf(file), OnlyCriticalChunks(false, idat_count));
    ExpectLevel9AndSubFilters(file, image);
  }
}

// Files with no border (or nothing worth keeping) are read but never written: their bytes,
// ancillary chunks included, and their modification time stay.
TEST_F(TrimPngEndToEndTest, LeavesFilesWithoutBorderUntouched) {
  const Bytes ancillary = ChunkBytes("tEXt", {'k', 0, 'v'});
  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {
      {"no-border.png", PngOf(FramedPicture({2, 8}, 16, 12, {0, 0, 0, 0}), false).Iend().Data()},
      {"no-border-adam7.png",
       PngOf(FramedPicture({0, 16}, 13, 9, {0, 0, 0, 0}), true, ancillary).Iend().Data()},
      {"uniform.png",
       PngOf(FramedPicture({3, 2}, 9, 9, {9, 9, 9, 9}), false, ancillary).Iend().Data()},
  };
  std::vector<std::string> paths;
  for (const auto& c : kCases) {
    paths.push_back(PathOf(c.name));
    WriteBytes(paths.back(), c.bytes);
    SetOldModificationTime(paths.back());
  }

  const RunResult result = RunTrim(paths);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(FileBytes(paths[i]), kCases[i].bytes);
    struct stat info;
    ASSERT_EQ(::stat(paths[i].c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 978307200);
  }
}

TEST_F(TrimPngEndToEndTest, FirstErrorEndsTheRun) {
  const Bytes framed = PngOf(FramedPicture({2, 8}, 10, 10, {1, 1, 1, 1}), false).Iend().Data();
  tests::BmpFixture bmp;
  bmp.width = 2;
  bmp.height = 2;
  bmp.pixels = tests::PackRows(24, {{0xFFFFFF, 0}, {0, 0xFFFFFF}});
  const Picture picture = FramedPicture({3, 4}, 10, 10, {1, 1, 1, 1});
  const Bytes damaged = tests::PngBuilder()
                            .Ihdr(10, 10, 4, 3)
                            .BadCrcChunk("PLTE", PaletteData(picture))
                            .Idat(RawImageData(picture, false))
                            .Iend()
                            .Data();
  const struct {
    const char* name;
    Bytes bytes;
    const char* report;
  } kCases[] = {
      {"bmp-named.png", tests::BuildBmp(bmp),
       "EPNGInvalidFileHeader: The file being readed is not a valid \"Portable Network "
       "Graphics\" image because it contains an invalid header. This file may be corruped, try "
       "obtaining it again."},
      {"png-named.bmp", framed, "EInvalidGraphic: Bitmap image is not valid"},
      {"bad-crc.png", damaged,
       "EPngInvalidCRC: This \"Portable Network Graphics\" image is not valid because it "
       "contains invalid pieces of data (crc error)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string first = PathOf("first.png");
    const std::string bad = PathOf(c.name);
    const std::string later = PathOf("later.png");
    WriteBytes(first, framed);
    WriteBytes(bad, c.bytes);
    WriteBytes(later, framed);

    const RunResult result = RunTrim({first, bad, later});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "trim: " + bad + ": " + c.report + "\n");
    EXPECT_EQ(tests::DecodeWithLibpng(FileBytes(first)).width, 8u);
    EXPECT_EQ(FileBytes(bad), c.bytes);
    EXPECT_EQ(FileBytes(later), framed);
  }
}

// A save that cannot complete leaves the original as it was and no temporary file behind.
TEST_F(TrimPngEndToEndTest, FailedSaveKeepsTheOriginal) {
  const std::string path = PathOf("noisy.png");
  // Noise compresses badly, so the trimmed file is far above the limit.
  WriteBytes(path, PngOf(FramedPicture({2, 8}, 64, 64, {1, 1, 1, 1}), false).Iend().Data());
  const Bytes before = FileBytes(path);
  const std::set<std::string> entries = tests::FolderEntries(folder_);

  const RunResult result = RunTrim({path}, rlim_t{4096});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("trim: " + path + ": EWriteError: ", 0), 0u) << result.err;
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(tests::FolderEntries(folder_), entries);
}

}  // namespace
