// The image-data decoder, checked against pixel values computed here from random samples:
// scanlines are packed and filtered by a small reference encoder in this file and compressed
// by zlib itself, so no encoder of the codec takes part.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "png/adler32.h"
#include "png/chunk_idat.h"
#include "png/chunk_ihdr.h"
#include "png/exceptions.h"
#include "png/messages.h"
#include "png/paeth.h"
#include "png/png_object.h"
#include "png/unfilter.h"
#include "png/zlib_layer.h"
#include "tests/support/framed_picture.h"
#include "tests/support/png_builder.h"
#include "tests/support/png_test_support.h"

namespace tests {
namespace {

// Distance in bytes from a byte to the one a PNG filter predicts it from: a whole pixel's bytes,
// but never less than one.
size_t FilterStrideOf(Format format) {
  // Indexed colour filters byte by byte at every depth, 16 bits (not a PNG format) included.
  if (format.colour_type == 3) return 1;
  // E.g. 8-bit truecolour: 3 * 8 / 8 = 3; 16-bit grey-alpha: 2 * 16 / 8 = 4; 2-bit grey: 2 / 8 =
  // 0, raised to 1.
  return std::max<size_t>(1, SamplesPerPixel(format.colour_type) * format.bit_depth / 8);
}

// Random samples of a whole image, each pixel's samples in PNG order.
struct SampleImage {
  Format format;
  uint32_t width;
  uint32_t height;
  // width * height * samples-per-pixel values, row by row, each below 1 << bit_depth.
  std::vector<uint16_t> samples;

  // The pixel's index (y * width + x) times samples per pixel, plus the channel; e.g. pixel (1, 2)
  // of a 3-wide RGBA image, channel 3: (2 * 3 + 1) * 4 + 3 = 31.
  uint16_t At(uint32_t x, uint32_t y, int channel) const {
    return samples[(static_cast<size_t>(y) * width + x) * SamplesPerPixel(format.colour_type) +
                   static_cast<size_t>(channel)];
  }
};

SampleImage RandomImage(Format format, uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  SampleImage image{format, width, height, {}};
  image.samples.resize(static_cast<size_t>(width) * height * SamplesPerPixel(format.colour_type));
  // 1 << 16 still fits in uint32_t, so 16-bit samples span 0 to 65535.
  const uint32_t levels = 1u << format.bit_depth;
  for (uint16_t& sample : image.samples)
    sample = static_cast<uint16_t>(rng() % levels);
  return image;
}

// The scanline (without filter-type byte) of the given columns of row y.
Bytes PackRow(const SampleImage& image, uint32_t y, const std::vector<uint32_t>& columns) {
  const int depth = image.format.bit_depth;
  const int channels = SamplesPerPixel(image.format.colour_type);
  Bytes row;
  uint32_t pending = 0;
  // Bits gathered for the next byte. Depths below 8 divide 8 evenly, so a byte is full exactly
  // when 8 bits are pending.
  int pending_bits = 0;
  for (uint32_t x : columns) {
    for (int channel = 0; channel < channels; ++channel) {
      const uint16_t sample = image.At(x, y, channel);
      // 16-bit samples go big-endian, two bytes each, and never touch the pending bits.
      if (depth == 16) {
        row.push_back(static_cast<uint8_t>(sample >> 8));
        row.push_back(static_cast<uint8_t>(sample));
        continue;
      }
      // Earlier samples move toward the high bits, so the first pixel sits in the most significant
      // bits of its byte.
      pending = (pending << depth) | sample;
      pending_bits += depth;
      if (pending_bits == 8) {
        row.push_back(static_cast<uint8_t>(pending));
        pending = 0;
        pending_bits = 0;
      }
    }
  }
  // A partly filled last byte is padded with zeros at the low end; e.g. three 2-bit samples leave
  // 6 bits, shifted up by 2.
  if (pending_bits > 0) row.push_back(static_cast<uint8_t>(pending << (8 - pending_bits)));
  return row;
}

// The predictor as the PNG standard words it.
int PaethReference(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  // Ties go to a, then to b, by the order of these tests.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Encodes one row with the given filter type against the unfiltered row above it. Types other than
// 1 to 4, 0 included, subtract nothing.
Bytes FilterRow(uint8_t type, const Bytes& row, const Bytes& prior, size_t stride) {
  Bytes out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    // Bytes before the first full pixel have no left neighbour and count as zero, and so do their
    // upper-left neighbours.
    const int a = i >= stride ? row[i - stride] : 0;
    const int b = prior[i];
    const int c = i >= stride ? prior[i - stride] : 0;
    int predictor = 0;
    switch (type) {
      case 1:
        predictor = a;
        break;
      case 2:
        predictor = b;
        break;
      case 3:
        // The sum is taken in int, so 255 + 255 halves to 255 rather than wrapping first.
        predictor = (a + b) / 2;
        break;
      case 4:
        predictor = PaethReference(a, b, c);
        break;
      default:
        break;
    }
    // The difference is stored modulo 256; the decoder undoes it by adding the predictor back.
    out[i] = static_cast<uint8_t>(row[i] - predictor);
  }
  return out;
}

struct PassGeometry {
  uint32_t row, column, row_step, column_step;
};
// Adam7's seven passes, each as first row, first column, row step and column step.
constexpr PassGeometry kPasses[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                     {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

// The image's scanlines with their filter-type bytes, plain or pass by pass; the filter
// type cycles through 0 to 4 from scanline to scanline, starting at seed mod 5.
Bytes RawImageData(const SampleImage& image, bool interlaced, uint32_t seed) {
  Bytes raw;
  // One type counter runs across all passes, so interlaced data also meets every filter type.
  uint8_t type = static_cast<uint8_t>(seed % 5);
  const size_t stride = FilterStrideOf(image.format);
  auto emit = [&](uint32_t first_row, uint32_t row_step, const std::vector<uint32_t>& columns) {
    // Each call starts with no prior row, so each pass is filtered against a zero row, as PNG
    // requires.
    Bytes prior;
    for (uint32_t y = first_row; y < image.height; y += row_step) {
      const Bytes row = PackRow(image, y, columns);
      // All rows of one call share a length, so the zero row is sized from the first of them.
      if (prior.empty()) prior.assign(row.size(), 0);
      raw.push_back(type);
      const Bytes filtered = FilterRow(type, row, prior, stride);
      raw.insert(raw.end(), filtered.begin(), filtered.end());
      // The next row is filtered against this row's unfiltered bytes.
      prior = row;
      type = static_cast<uint8_t>((type + 1) % 5);
    }
  };
  if (!interlaced) {
    std::vector<uint32_t> columns;
    for (uint32_t x = 0; x < image.width; ++x)
      columns.push_back(x);
    emit(0, 1, columns);
    return raw;
  }
  for (const PassGeometry& pass : kPasses) {
    std::vector<uint32_t> columns;
    for (uint32_t x = pass.column; x < image.width; x += pass.column_step)
      columns.push_back(x);
    // A pass with no columns adds no scanlines, not even filter bytes. One whose first row lies
    // past the image height adds nothing either, since the loop in emit does not run.
    if (!columns.empty()) emit(pass.row, pass.row_step, columns);
  }
  return raw;
}

// A buffer pixel as a value: a colour-table index, or blue | green << 8 | red << 16.
uint32_t StoredPixel(const png::TChunkIHDR& header, uint32_t x, uint32_t y) {
  // The decoder stores pixels at 1, 4, 8 or 24 bits per pixel; 24-bit pixels are blue, green, red
  // bytes.
  const uint8_t* row = header.ImageRow(y);
  switch (header.BufferBitsPerPixel()) {
    case 1:
      // Most significant bit first: pixel 0 is bit 7 of byte 0.
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      // Even pixels in the high nibble, odd ones in the low.
      return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
    case 8:
      return row[x];
    default:
      return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
  }
}

// What the decoder should store: grey, grey-alpha and indexed pixels keep their index into the
// colour table, and only truecolour samples pass through the gamma table.
uint32_t ExpectedPixel(const SampleImage& image, uint32_t x, uint32_t y,
                       const std::array<uint8_t, 256>& gamma) {
  const int depth = image.format.bit_depth;
  auto high = [&](int channel) -> uint32_t {
    const uint16_t sample = image.At(x, y, channel);
    // 16-bit samples keep only their high byte.
    return depth == 16 ? sample >> 8u : sample;
  };
  switch (image.format.colour_type) {
    case 0:
      // 2-bit samples index entries 0, 5, 10 and 15 of the 16-level ramp.
      return depth == 2 ? 5 * high(0) : high(0);
    case 3:
    case 4:
      return high(0);
    default:
      // Red comes first in PNG order and ends in the high byte; e.g. samples 1, 2, 3 give gamma[3]
      // | gamma[2] << 8 | gamma[1] << 16.
      return gamma[high(2)] | (gamma[high(1)] << 8) | (gamma[high(0)] << 16);
  }
}

std::vector<uint32_t> StoredPixels(const png::TChunkIHDR& header) {
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < header.Height; ++y) {
    for (uint32_t x = 0; x < header.Width; ++x)
      pixels.push_back(StoredPixel(header, x, y));
  }
  return pixels;
}

std::vector<uint32_t> ExpectedPixels(const SampleImage& image,
                                     const std::array<uint8_t, 256>& gamma) {
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x)
      pixels.push_back(ExpectedPixel(image, x, y, gamma));
  }
  return pixels;
}

std::vector<uint8_t> ExpectedAlpha(const SampleImage& image) {
  std::vector<uint8_t> alpha;
  // Alpha is the second sample for grey-alpha (type 4) and the fourth for RGBA (type 6).
  const int channel = image.format.colour_type == 4 ? 1 : 3;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint16_t sample = image.At(x, y, channel);
      alpha.push_back(static_cast<uint8_t>(image.format.bit_depth == 16 ? sample >> 8 : sample));
    }
  }
  return alpha;
}

// The file with one more IDAT chunk, sound but not needed, before its IEND. The load then
// cannot take all the image data in one piece (its stream does not end where the data
// does) and reads it chunk by chunk, so that both ways of reading are checked.
Bytes WithSurplusIdat(const Bytes& file) {
  // The last 12 bytes are IEND: a zero length, the type and the CRC. The extra chunk goes just
  // before them.
  return Concat({Bytes(file.begin(), file.end() - 12), ChunkBytes("IDAT", {0x5A}),
                 Bytes(file.end() - 12, file.end())});
}

// --- Every colour type, bit depth, filter type and interlace method against the reference.

constexpr Format kFormats[] = {{0, 1}, {0, 2},  {0, 4}, {0, 8},  {0, 16}, {3, 1},  {3, 2}, {3, 4},
                               {3, 8}, {3, 16}, {2, 8}, {2, 16}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};
struct Size {
  uint32_t width, height;
};
// Widths from 1 to 33: some do not fill a byte at low depths, and under Adam7 the smaller images
// leave some passes empty.
constexpr Size kSizes[] = {{1, 1}, {4, 1}, {3, 3}, {8, 8}, {13, 11}, {33, 17}};

// The decoded image holds every sample of the reference image as the unpacking stores it.
void ExpectReferencePixels(const std::unique_ptr<png::TPNGObject>& png, const SampleImage& image) {
  const Format format = image.format;
  const Size size{image.width, image.height};
  const int interlace = png->Interlacing();
  const png::TChunkIHDR& header = png->ImageHeader();
  const auto& gamma = png->DecodeGammaTable;
  // A table that maps 128 to itself could be the identity, and then a missing gamma step would go
  // unseen.
  ASSERT_NE(gamma[128], 128);

  EXPECT_EQ(StoredPixels(header), ExpectedPixels(image, gamma));
  if (format.colour_type == 4 || format.colour_type == 6) {
    const uint8_t* alpha = header.AlphaBuffer.get();
    // One alpha byte per pixel: width * height bytes with no row padding.
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + size.width * size.height), ExpectedAlpha(image));
  }
  if (format.colour_type == 0 || format.colour_type == 4) {
    // The ramp has one entry per stored level, so 2-bit grey, stored at 4 bits, has 16 entries.
    const int levels = 1 << header.BufferBitsPerPixel();
    for (int i = 0; i < levels; ++i) {
      // Entry i is level i scaled to 0..255 with rounding, then gamma-corrected; e.g. 16 levels, i
      // = 5: (1275 + 7) / 15 = 85.
      const uint8_t level = gamma[(i * 255 + (levels - 1) / 2) / (levels - 1)];
      const platform::RGBQUAD& entry = header.BufferInfo.bmiColors[i];
      EXPECT_EQ(entry.rgbRed, level) << "ramp entry " << i;
      EXPECT_EQ(entry.rgbGreen, level) << "ramp entry " << i;
      EXPECT_EQ(entry.rgbBlue, level) << "ramp entry " << i;
    }
  }
  // Pass rows are combined into zeroed rows: nothing lands at or beyond the image width.
  if (interlace == 1 && header.BufferBitsPerPixel() < 8) {
    const uint32_t bits = static_cast<uint32_t>(header.BufferBitsPerPixel());
    for (uint32_t y = 0; y < size.height; ++y) {
      const uint8_t* row = header.ImageRow(y);
      // Every bit from the end of the last pixel to the end of the padded row must be clear.
      for (uint32_t bit = size.width * bits; bit < header.RowStride * 8u; ++bit)
        ASSERT_EQ((row[bit / 8] >> (7 - bit % 8)) & 1, 0) << "row " << y << " bit " << bit;
    }
  }
}

using RoundTripParam = std::tuple<Format, int, Size>;

class DecodeAgainstReference : public testing::TestWithParam<RoundTripParam> {};

TEST_P(DecodeAgainstReference, StoresEveryPixelAsTheReferenceUnpacks) {
  const auto [format, interlace, size] = GetParam();
  // The seed is derived from every parameter, so each case draws different samples, yet each run
  // draws the same ones.
  const uint32_t seed = format.colour_type * 1000u + format.bit_depth * 10u +
                        static_cast<uint32_t>(interlace) + size.width * 7u + size.height;
  const SampleImage image = RandomImage(format, size.width, size.height, seed);
  // A gamma chunk first, so that colour samples pass through a table that is not the identity.
  const Bytes file = PngBuilder()
                         .Ihdr(size.width, size.height, format.bit_depth, format.colour_type,
                               static_cast<uint8_t>(interlace))
                         .Chunk("gAMA", Be32(100000))
                         .Idat(RawImageData(image, interlace == 1, seed))
                         .Iend()
                         .Data();
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "read whole" : "read chunk by chunk");
    // Both forms of the file must decode to the same reference pixels.
    ExpectReferencePixels(LoadPng(whole ? file : WithSurplusIdat(file)), image);
  }
}

std::string RoundTripName(const testing::TestParamInfo<RoundTripParam>& info) {
  // E.g. colour type 3, depth 4, interlaced, 13 x 11 gives Type3Depth4Adam713x11.
  const auto [format, interlace, size] = info.param;
  return "Type" + std::to_string(format.colour_type) + "Depth" + std::to_string(format.bit_depth) +
         (interlace == 1 ? "Adam7" : "Plain") + std::to_string(size.width) + "x" +
         std::to_string(size.height);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeAgainstReference,
                         testing::Combine(testing::ValuesIn(kFormats), testing::Values(0, 1),
                                          testing::ValuesIn(kSizes)),
                         RoundTripName);

// --- The same image data cut into IDAT chunks in every awkward way.

struct Split {
  const char* name;
  std::vector<size_t> pattern;
};

class IdatSplit : public testing::TestWithParam<Split> {};

TEST_P(IdatSplit, DecodesToTheSameImage) {
  // Random truecolour compresses to more than 65,535 bytes.
  const SampleImage image = RandomImage({2, 8}, 200, 150, 42);
  // Plain scanlines whose filter types start at 3 and cycle through all five.
  const Bytes stream = ZlibCompress(RawImageData(image, false, 3));
  // The cases named after the 65,535-byte buffer only mean something when the stream is longer
  // than it.
  ASSERT_GT(stream.size(), 65535u);
  const Bytes file =
      PngBuilder().Ihdr(200, 150, 8, 2).IdatPieces(stream, GetParam().pattern).Iend().Data();
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "read whole" : "read chunk by chunk");
    const auto png = LoadPng(whole ? file : WithSurplusIdat(file));
    // Compares only the stored pixels, since 8-bit truecolour has no alpha or ramp to check.
    EXPECT_EQ(StoredPixels(png->ImageHeader()), ExpectedPixels(image, png->DecodeGammaTable));
  }
}

INSTANTIATE_TEST_SUITE_P(Pieces, IdatSplit,
                         testing::Values(Split{"OneChunkOverTheBuffer", {SIZE_MAX}},
                                         Split{"EveryByteInsideHeaderAndScanlines", {1}},
                                         Split{"EmptyChunkBeforeEachByte", {0, 1}},
                                         Split{"OddPiecesAndRunsOfEmptyChunks", {2, 0, 0, 5, 3}},
                                         Split{"ExactlyTheBuffer", {65535}},
                                         Split{"OneByteOverTheBuffer", {65536}},
                                         Split{"SmallThenLarge", {7, 70000}}),
                         [](const testing::TestParamInfo<Split>& info) {
                           return std::string(info.param.name);
                         });

// --- Damaged, truncated and surplus image data.

constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 8;

SampleImage SmallImage() {
  // An 8-bit grey image, so each scanline is exactly kWidth bytes plus a filter-type byte.
  return RandomImage({0, 8}, kWidth, kHeight, 7);
}

Bytes SmallRaw() {
  // With seed 0 the filter types run 0 to 4 from the first row on, so all five appear across the
  // eight rows.
  return RawImageData(SmallImage(), false, 0);
}

// The raw data without its last scanline.
Bytes SmallRawShort() {
  Bytes raw = SmallRaw();
  // kWidth + 1 bytes are one 16-byte scanline plus its filter-type byte.
  raw.erase(raw.end() - (kWidth + 1), raw.end());
  return raw;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

PngBuilder Start(uint32_t height = kHeight) {
  PngBuilder builder;
  // Only the header is added; each damage case appends its own chunks, or none.
  builder.Ihdr(kWidth, height, 8, 0);
  return builder;
}

Bytes IdatFrame(uint32_t length) {
  // A chunk's length and type with no data or CRC after them, for files that end inside a chunk.
  return Concat({Be32(length), {'I', 'D', 'A', 'T'}});
}

Bytes WithDictionary() {
  z_stream z{};
  deflateInit(&z, 9);
  const Bytef dictionary[] = "grey levels";
  // sizeof also counts the terminating zero, so that byte is part of the dictionary. The decoder
  // has no dictionary to supply, so it cannot inflate the stream.
  deflateSetDictionary(&z, dictionary, sizeof dictionary);
  const Bytes raw = SmallRaw();
  Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // After Z_FINISH, total_out is the compressed size, so the vector is trimmed to the stream
  // itself.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The zlib stream with the last byte of its checksum changed.
Bytes WithDamagedChecksum(Bytes stream) {
  // A zlib stream ends with the four bytes of its Adler-32 checksum, so this flips only the
  // checksum's lowest bit.
  stream.back() ^= 0x01;
  return stream;
}

struct DamageCase {
  const char* name;
  Bytes file;
  std::string failure;  // empty: the file loads and shows the image
};

std::vector<DamageCase> DamageCases() {
  const Bytes stream = ZlibCompress(SmallRaw());
  // The stream cut in half, for cases that spread it over two IDAT chunks or lose the second part.
  const Bytes first = Slice(stream, 0, stream.size() / 2);
  const Bytes second = Slice(stream, stream.size() / 2, stream.size());
  // Compressed rows one scanline short of the image, so the stream ends cleanly before the image
  // is full.
  const Bytes short_stream = ZlibCompress(SmallRawShort());
  // Expected failures are built by Failure from a class name and a message, in the same form
  // LoadFailure returns.
  const std::string missing = Failure("EPNGMissingMultipleIDAT", png::kMissingMultipleIdat);
  const std::string crc = Failure("EPngInvalidCRC", png::kInvalidCrc);
  return {
      {"RowsMissingThenIend", Start().Idat(SmallRawShort()).Iend().Data(), missing},
      {"StreamCutShortThenIend", Start().Chunk("IDAT", first).Iend().Data(), missing},
      {"StreamEndsWithBytesLeftInChunk",
       Start().Chunk("IDAT", Concat({short_stream, Bytes(50, 0xAB)})).Iend().Data(), missing},
      {"StreamEndsThenAnotherIdat",
       Start().Chunk("IDAT", short_stream).Chunk("IDAT", {1, 2, 3}).Iend().Data(), missing},
      {"StreamEndsThenEmptyIdat",
       Start().Chunk("IDAT", short_stream).Chunk("IDAT", {}).Iend().Data(), missing},
      {"FileEndsInsideData", Start().Raw(Concat({IdatFrame(stream.size()), first})).Data(), crc},
      {"FileEndsBeforeCrc", Start().Raw(Concat({IdatFrame(stream.size()), stream})).Data(), crc},
      {"FileEndsAfterFirstChunk", Start().Chunk("IDAT", first).Data(), missing},
      {"NextLengthOf2To31",
       Start().Chunk("IDAT", first).Raw(Concat({IdatFrame(0x80000000u), second})).Data(), crc},
      {"BadCrcOnFirstOfTwo", Start().BadCrcChunk("IDAT", first).Chunk("IDAT", second).Iend().Data(),
       crc},
      {"BadCrcOnLastOfTwo", Start().Chunk("IDAT", first).BadCrcChunk("IDAT", second).Iend().Data(),
       crc},
      {"BadCrcOnEmptyChunkBetween",
       Start().Chunk("IDAT", first).BadCrcChunk("IDAT", {}).Chunk("IDAT", second).Iend().Data(),
       crc},
      {"PresetDictionary", Start().Chunk("IDAT", WithDictionary()).Iend().Data(),
       Failure("EPNGZLIBError", std::string(png::kZlibError) + "stream error (-2)")},
      {"SurplusIdatAfterTheImage",
       Start().Chunk("IDAT", stream).BadCrcChunk("IDAT", {9, 9}).Iend().Data(), ""},
      {"TailPastTheLastRefill",
       Start().Chunk("IDAT", Concat({stream, Bytes(70000, 0)})).Iend().Data(), ""},
      {"DamagedTailPastTheLastRefill",
       Start().BadCrcChunk("IDAT", Concat({stream, Bytes(70000, 0)})).Iend().Data(), crc},
      {"HeightZero", Start(0).Chunk("IDAT", stream).Iend().Data(), ""},
      // Image data a load in one piece refuses, each giving what reading chunk by chunk
      // gives: the stream's checksum damaged, in the chunk the rows need or in one they do
      // not; a sound IDAT chunk after the stream; more rows than the image has; damaged
      // deflate data before a CRC error, and the other way round.
      {"ChecksumDamaged", Start().Chunk("IDAT", WithDamagedChecksum(stream)).Iend().Data(),
       Failure("EPNGZLIBError", std::string(png::kZlibError) + "data error (-3)")},
      {"DamagedChecksumInAChunkTheRowsDoNotNeed",
       Start()
           .Chunk("IDAT", Slice(stream, 0, stream.size() - 4))
           .Chunk("IDAT", Slice(WithDamagedChecksum(stream), stream.size() - 4, stream.size()))
           .Iend()
           .Data(),
       ""},
      {"SoundIdatAfterTheImage", Start().Chunk("IDAT", stream).Chunk("IDAT", {9, 9}).Iend().Data(),
       ""},
      {"MoreRowsThanTheImage",
       Start()
           .Chunk("IDAT", ZlibCompress(Concat({SmallRaw(), Bytes(kWidth + 1, 0)})))
           .Iend()
           .Data(),
       ""},
      {"DamagedDataBeforeBadCrc",
       Start().Chunk("IDAT", {0x78, 0x9C, 0x07, 0x00}).BadCrcChunk("IDAT", second).Iend().Data(),
       Failure("EPNGZLIBError", std::string(png::kZlibError) + "data error (-3)")},
      {"BadCrcBeforeDamagedData",
       Start().BadCrcChunk("IDAT", {0x78, 0x9C}).Chunk("IDAT", {0x07, 0x00, 0x00}).Iend().Data(),
       crc},
      {"HeightZeroDamaged", Start(0).BadCrcChunk("IDAT", stream).Iend().Data(), crc},
  };
}

TEST(IdatDamage, RaisesTheRightErrorOrLoads) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    // An empty string means the file loaded.
    EXPECT_EQ(LoadFailure(c.file), c.failure);
    // Pixels are compared only for files that load and have rows; an image of height zero has none
    // to compare.
    if (c.failure.empty() && LoadPng(c.file)->Height() > 0) {
      const auto png = LoadPng(c.file);
      EXPECT_EQ(StoredPixels(png->ImageHeader()),
                ExpectedPixels(SmallImage(), png->DecodeGammaTable));
    }
  }
}

TEST(IdatDamage, CorruptDeflateDataReportsZlibsDataError) {
  // A deflate block of the reserved type 3.
  const Bytes file = Start().Chunk("IDAT", {0x78, 0x9C, 0x07, 0x00, 0x00}).Iend().Data();
  try {
    LoadPng(file);
    FAIL() << "loaded";
  } catch (const png::EPNGZLIBError& error) {
    // The message is the fixed text, a line break, then zlib's description of the result code.
    EXPECT_EQ(error.Message(),
              "Could not decompress the image because it contains invalid compressed data.\r\n"
              " Description: data error (-3)");
  }
}

TEST(IdatDamage, HugeImageWithLittleDataFails) {
  // A few hundred bytes that claim 65535 x 65535 pixels and hold two rows. The format is
  // 1-bit grey because a sanitizer build spends seconds on the shadow of larger buffers.
  Bytes raw;
  // Each row is a filter-type byte and 8,192 bytes, since 65,535 one-bit pixels round up to 8,192
  // bytes. The repeated 0x55 compresses to very little, which keeps the file below 1,000 bytes.
  for (int row = 0; row < 2; ++row) {
    raw.push_back(0);
    raw.insert(raw.end(), 8192, 0x55);
  }
  for (uint8_t interlace : {0, 1}) {
    SCOPED_TRACE(interlace);
    const Bytes file = PngBuilder().Ihdr(65535, 65535, 1, 0, interlace).Idat(raw).Iend().Data();
    EXPECT_LT(file.size(), 1000u);
    // Two rows cannot fill a 65,535-row image, plain or interlaced, so the load reports missing
    // image data.
    EXPECT_EQ(LoadFailure(file), Failure("EPNGMissingMultipleIDAT", png::kMissingMultipleIdat));
  }
}

TEST(IdatDamage, PairsWithoutUnpackingRoutineAreRefusedBeforeAnyRow) {
  // Pairs PNG does not allow, such as 4-bit truecolour or 3-bit grey; 5 is no colour type, and 0
  // is no depth.
  constexpr Format kRefused[] = {{2, 4}, {0, 3}, {5, 8}, {6, 4}, {4, 4}, {2, 1}, {4, 2}, {0, 0}};
  for (const Format& format : kRefused) {
    SCOPED_TRACE(testing::Message() << int{format.colour_type} << "/" << int{format.bit_depth});
    const Bytes file = PngBuilder()
                           .Ihdr(9, 5, format.bit_depth, format.colour_type)
                           .Idat(Bytes(200, 0x11))
                           .Iend()
                           .Data();
    // The header error is raised whatever the image data holds.
    EXPECT_EQ(LoadFailure(file), Failure("EPngInvalidIHDR", png::kInvalidIhdr));
  }
}

// --- Scanlines with known bytes.

struct KnownRow {
  const char* name;
  Format format;
  uint32_t width;
  uint8_t interlace;
  Bytes raw;  // all scanlines, with filter-type bytes
  Bytes image_row;
  Bytes alpha_row;
};

TEST(KnownScanlines, StoreTheseBytes) {
  // Stored rows are padded to four bytes. E.g. Grey2: 0x1B holds the 2-bit samples 0, 1, 2, 3,
  // which widen to the ramp indexes 0, 5, 10, 15 and pack as the nibbles 0x05 and 0xAF.
  const KnownRow cases[] = {
      {"Grey1", {0, 1}, 4, 0, {0, 0xB0}, {0xB0, 0, 0, 0}, {}},
      {"Indexed2", {3, 2}, 4, 0, {0, 0x1B}, {0x01, 0x23, 0, 0}, {}},
      {"Grey2", {0, 2}, 4, 0, {0, 0x1B}, {0x05, 0xAF, 0, 0}, {}},
      // Passes 0, 3 and 5 hold columns 0, 2 and 1, 3.
      {"Grey2Adam7", {0, 2}, 4, 1, {0, 0x00, 0, 0x80, 0, 0x7C}, {0x05, 0xAF, 0, 0}, {}},
      {"Rgb16DropsLowBytes",
       {2, 16},
       1,
       0,
       {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
       {0x9A, 0x56, 0x12, 0},
       {}},
      {"RgbAlpha8", {6, 8}, 1, 0, {0, 10, 20, 30, 40}, {30, 20, 10, 0}, {40}},
      {"GreyAlpha16", {4, 16}, 1, 0, {0, 0x80, 0x01, 0xFF, 0x00}, {0x80, 0, 0, 0}, {0xFF}},
      // Pass 0 carries one pixel and seven spare bits, all set; only column 0 takes a bit.
      {"Grey1Adam7SpareBits", {0, 1}, 3, 1, {0, 0xFF, 0, 0x80, 0, 0x80}, {0xE0, 0, 0, 0}, {}},
      // Types 5 and 255 leave the scanline as stored.
      {"FilterType5", {0, 8}, 2, 0, {5, 7, 9}, {7, 9, 0, 0}, {}},
      {"FilterType255", {0, 8}, 2, 0, {255, 7, 9}, {7, 9, 0, 0}, {}},
  };
  for (const KnownRow& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png =
        LoadPng(PngBuilder()
                    .Ihdr(c.width, 1, c.format.bit_depth, c.format.colour_type, c.interlace)
                    .Idat(c.raw)
                    .Iend()
                    .Data());
    const png::TChunkIHDR& header = png->ImageHeader();
    // Every case is one row of at most four stored bytes, so the stride is always four.
    ASSERT_EQ(static_cast<size_t>(header.RowStride), c.image_row.size());
    // With height 1, PixelBuffer holds exactly that one row.
    EXPECT_EQ(Bytes(header.PixelBuffer, header.PixelBuffer + header.RowStride), c.image_row);
    if (!c.alpha_row.empty()) {
      // The alpha row has one byte per pixel, so its length is the width.
      EXPECT_EQ(Bytes(header.AlphaBuffer.get(), header.AlphaBuffer.get() + c.width), c.alpha_row);
    }
  }
}

TEST(KnownScanlines, GreyRampsHoldTheDepthsLevels) {
  const auto grey1 = LoadPng(PngBuilder().Ihdr(1, 1, 1, 0).Idat({0, 0}).Iend().Data());
  // One-bit grey: sample 1 is full white.
  EXPECT_EQ(grey1->ImageHeader().BufferInfo.bmiColors[1].rgbGreen, 255);
  const auto grey2 = LoadPng(PngBuilder().Ihdr(1, 1, 2, 0).Idat({0, 0}).Iend().Data());
  const platform::RGBQUAD* ramp = grey2->ImageHeader().BufferInfo.bmiColors;
  // The 2-bit samples 1, 2 and 3 are pixels 5, 10 and 15: the standard's levels.
  EXPECT_EQ(ramp[5].rgbRed, 85);
  EXPECT_EQ(ramp[10].rgbRed, 170);
  EXPECT_EQ(ramp[15].rgbRed, 255);
}

// Plain, each of the three rows is a lone filter-type byte, so three bytes load and two fall
// short. Interlaced, no pass has a column, so no bytes at all are needed.
TEST(KnownScanlines, WidthZeroReadsOneFilterByteARowPlainAndNothingInterlaced) {
  EXPECT_EQ(LoadFailure(PngBuilder().Ihdr(0, 3, 8, 2).Idat({0, 0, 0}).Iend().Data()), "");
  EXPECT_EQ(LoadFailure(PngBuilder().Ihdr(0, 3, 8, 2).Idat({0, 0}).Iend().Data()),
            Failure("EPNGMissingMultipleIDAT", png::kMissingMultipleIdat));
  EXPECT_EQ(LoadFailure(PngBuilder().Ihdr(0, 3, 8, 2, 1).Idat({}).Iend().Data()), "");
}

// --- Row filters on their own.

struct FilterCase {
  const char* name;
  uint8_t type;
  uint32_t stride;
  Bytes row;
  Bytes prior;
  Bytes expected;
};

TEST(UndoRowFilter, KnownRows) {
  // Worked cases: Sub adds the byte one stride back, 100 + 200 = 300, stored as 44; the Average of
  // 255 and 255 is 255, the sum not wrapped; Paeth with a = b = c = 5 picks a, giving 1 + 5 = 6.
  const FilterCase cases[] = {
      {"SubKeepsFirstPixel",
       1,
       3,
       {200, 2, 3, 100, 5, 6},
       {9, 9, 9, 9, 9, 9},
       {200, 2, 3, 44, 7, 9}},
      {"SubShorterThanStride", 1, 3, {1, 2}, {9, 9}, {1, 2}},
      {"Up", 2, 1, {1, 255}, {2, 3}, {3, 2}},
      {"AverageHalvesTheFullSum", 3, 1, {255, 0}, {0, 255}, {255, 255}},
      {"AverageOfOneAndTwo", 3, 1, {1, 10}, {0, 2}, {1, 11}},
      {"AverageFirstPixelUsesAboveOnly", 3, 2, {1, 1, 1}, {4, 6, 8}, {3, 4, 1 + (3 + 8) / 2}},
      {"PaethTiesGoLeft", 4, 1, {0, 1}, {5, 5}, {5, 6}},
      {"PaethAbove", 4, 1, {static_cast<uint8_t>(0 - 2), 1}, {2, 6}, {0, 7}},
      {"PaethUpperLeft", 4, 1, {static_cast<uint8_t>(10 - 15), 1}, {15, 20}, {10, 16}},
      {"None", 0, 1, {1, 2}, {3, 4}, {1, 2}},
      {"Type5", 5, 1, {1, 2}, {3, 4}, {1, 2}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter-type byte leads the row as in a scanline, and a zero leads prior, so the row and
    // its prior start at the same offset.
    Bytes row = Concat({{c.type}, c.row});
    const Bytes prior = Concat({{0}, c.prior});
    png::UnfilterRow(row[0], row.data() + 1, prior.data() + 1, static_cast<int32_t>(c.row.size()),
                     static_cast<int32_t>(c.stride));
    // Only the bytes after the type byte are compared.
    EXPECT_EQ(Slice(row, 1, row.size()), c.expected);
  }
}

TEST(UndoRowFilter, PaethAgreesWithPaethNeighbour) {
  EXPECT_EQ(png::PaethNeighbour(5, 5, 5), 5);
  // (0, 6, 2): p = 4 with distances 4, 2 and 2, so b wins its tie with c. (10, 20, 15): p = 15, at
  // distance 0 from c.
  EXPECT_EQ(png::PaethNeighbour(0, 6, 2), 6);
  EXPECT_EQ(png::PaethNeighbour(10, 20, 15), 15);
  std::mt19937 rng(5);
  for (uint32_t stride : {1u, 2u, 3u, 4u, 6u, 8u}) {
    Bytes row(64), prior(64);
    for (size_t i = 0; i < row.size(); ++i) {
      row[i] = static_cast<uint8_t>(rng());
      prior[i] = static_cast<uint8_t>(rng());
    }
    Bytes expected = row;
    // Expected bytes are built in place from left to right, so each left neighbour is already
    // unfiltered when it is used.
    for (size_t i = 0; i < expected.size(); ++i) {
      const uint8_t left = i >= stride ? expected[i - stride] : 0;
      const uint8_t upper_left = i >= stride ? prior[i - stride] : 0;
      expected[i] =
          static_cast<uint8_t>(expected[i] + png::PaethNeighbour(left, prior[i], upper_left));
    }
    Bytes filtered = Concat({{4}, row});
    const Bytes above = Concat({{0}, prior});
    // All 64 bytes are unfiltered at once, against the shifted prior row.
    png::UnfilterRow(filtered[0], filtered.data() + 1, above.data() + 1, 64,
                     static_cast<int32_t>(stride));
    EXPECT_EQ(Slice(filtered, 1, 65), expected) << "stride " << stride;
  }
}

// The row filter loops against the filters' definitions, byte by byte, for every pixel size
// the decoder meets (and some it does not), on random rows.

// The unfiltered row, computed straight from the definitions.
std::vector<uint8_t> UnfilterReference(uint8_t type, const std::vector<uint8_t>& filtered,
                                       const std::vector<uint8_t>& prior, int stride) {
  // Unlike FilterRow, left neighbours come from the output, which is already unfiltered, while
  // prior is read as it is.
  std::vector<uint8_t> out(filtered.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const int a = i >= static_cast<size_t>(stride) ? out[i - stride] : 0;
    const int b = prior[i];
    const int c = i >= static_cast<size_t>(stride) ? prior[i - stride] : 0;
    int predictor = 0;
    switch (type) {
      case png::kFilterSub:
        predictor = a;
        break;
      case png::kFilterUp:
        predictor = b;
        break;
      case png::kFilterAverage:
        predictor = (a + b) / 2;
        break;
      case png::kFilterPaeth:
        predictor = PaethReference(a, b, c);
        break;
      default:
        break;
    }
    out[i] = static_cast<uint8_t>(filtered[i] + predictor);
  }
  return out;
}

TEST(UnfilterRow, MatchesTheFilterDefinitions) {
  std::mt19937 random(7);
  for (int stride : {1, 2, 3, 4, 5, 6, 8}) {
    // Sizes run from empty to several hundred bytes, many just under, on or over a multiple of 8
    // or 16, so rows meet every length relative to the stride.
    for (int size : {0, 1, 2, 3, 5, 6, 8, 15, 16, 17, 24, 33, 48, 100, 301}) {
      // Types 0 to 4 plus 5, which must leave the row as stored.
      for (uint8_t type = 0; type <= 5; ++type) {
        // Rows of extremes as well as of noise: the Paeth distances reach their ends.
        for (int kind = 0; kind < 3; ++kind) {
          std::vector<uint8_t> filtered(static_cast<size_t>(size));
          std::vector<uint8_t> prior(static_cast<size_t>(size));
          for (int i = 0; i < size; ++i) {
            // Kind 0 is noise throughout, kind 1 has all filtered bytes zero, and kind 2 has a
            // prior row of only 0 and 255.
            filtered[i] = kind == 1 ? 0 : static_cast<uint8_t>(random());
            prior[i] = kind == 2 ? static_cast<uint8_t>((random() & 1) * 255)
                                 : static_cast<uint8_t>(random());
          }
          std::vector<uint8_t> row = filtered;
          // UnfilterRow works in place on a copy of the filtered bytes.
          png::UnfilterRow(type, row.data(), prior.data(), size, stride);
          ASSERT_EQ(row, UnfilterReference(type, filtered, prior, stride))
              << "type " << int{type} << " stride " << stride << " size " << size;
        }
      }
    }
  }
}

// --- The one-shot decompression and the zlib texts.

TEST(DecompressBlock, InflatesWholeStreamsAndReportsBrokenOnes) {
  Bytes text;
  // 1000 bytes cycling through 23 letters, which compress well but are not trivial.
  for (int i = 0; i < 1000; ++i)
    text.push_back(static_cast<uint8_t>('a' + i % 23));
  const Bytes stream = ZlibCompress(text);
  struct Case {
    const char* name;
    Bytes data;
    bool result;
  };
  const Case cases[] = {
      {"LongerThanTheWorkBuffer", stream, true},
      {"CutShort", Slice(stream, 0, stream.size() - 10), false},
      {"ReservedBlockType", {0x78, 0x9C, 0x07, 0x00}, false},
      {"PresetDictionary", WithDictionary(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block;
    // Starting at -1 shows below that size is set even when inflation fails.
    int32_t size = -1;
    std::string message;
    EXPECT_EQ(png::DecompressBlock(c.data.data(), static_cast<int32_t>(c.data.size()), block, size,
                                   message),
              c.result);
    // Size matches the block vector in every case, success or failure.
    EXPECT_EQ(static_cast<size_t>(size), block.size());
    if (c.result) {
      EXPECT_EQ(block, text);
    }
  }
  std::vector<uint8_t> block;
  int32_t size = 0;
  std::string message;
  const Bytes corrupt = {0x78, 0x9C, 0x07, 0x00};
  png::DecompressBlock(corrupt.data(), 4, block, size, message);
  // The message is zlib's own text for the reserved block type.
  EXPECT_EQ(message, "invalid block type");
}

// Lengths around the vector step and the modulus run, of bytes that make the sums largest
// (all 255) and of random ones, from several starting values.
TEST(Adler32, MatchesZlib) {
  std::mt19937 random(7);
  // 5552 is the longest run zlib sums before reducing modulo 65521; 31 to 33 and 5551 to 5553 sit
  // either side of a step, and 11104 is two full runs.
  for (const size_t size : {0, 1, 31, 32, 33, 1000, 5551, 5552, 5553, 11104, 70001}) {
    Bytes bytes(size);
    for (const bool full : {true, false}) {
      for (uint8_t& byte : bytes)
        byte = full ? 255 : static_cast<uint8_t>(random());
      // 0xFFF0FFF0 puts 65520, the largest value below the modulus, in both halves.
      for (const uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u % 65521u}) {
        // zlib answers 1 for no data at all.
        const auto expected = size == 0 ? start
                                        : static_cast<uint32_t>(adler32_z(
                                              start, bytes.data(), static_cast<z_size_t>(size)));
        EXPECT_EQ(png::Adler32Update(start, bytes.data(), size), expected)
            << size << " bytes from " << start;
      }
    }
  }
}

// The stream's stored checksum is compared however its bytes arrive: here one at a time, so
// that it is taken in over four calls.
TEST(InflateChecked, ComparesTheStoredChecksumAcrossCalls) {
  const Bytes plain = SmallRaw();
  const Bytes stream = ZlibCompress(plain);
  // Damages each of the last five bytes in turn, then, at stream.size(), none.
  for (size_t damaged = stream.size() - 5; damaged <= stream.size(); ++damaged) {
    Bytes input = stream;
    if (damaged < stream.size()) input[damaged] ^= 0x10;
    png::TZlibStreamContext context;
    platform::TMemoryStream unused;
    // OpenInflate is given a stream that is never read; input reaches inflate through ZStream
    // directly.
    png::OpenInflate(unused, context);
    // Output has room to spare, so running out of output space never ends the loop.
    Bytes out(plain.size() + 16);
    context.ZStream.next_out = out.data();
    context.ZStream.avail_out = static_cast<uInt>(out.size());
    int code = Z_OK;
    // One input byte per call, stopping at the first result other than Z_OK.
    for (size_t i = 0; i < input.size() && code == Z_OK; ++i) {
      context.ZStream.next_in = input.data() + i;
      context.ZStream.avail_in = 1;
      code = png::InflateChecked(context);
    }
    png::CloseInflate(context);
    // The last four bytes are the checksum; the one before them ends the deflate data.
    if (damaged == stream.size()) {
      EXPECT_EQ(code, Z_STREAM_END);
    } else if (damaged >= stream.size() - 4) {
      EXPECT_EQ(code, Z_DATA_ERROR) << "byte " << damaged;
    }
  }
}

TEST(ZlibResultDescription, NamesEveryCodeInflateReturns) {
  const char* const texts[] = {"incompatible version (-6)",
                               "buffer error (-5)",
                               "insufficient memory (-4)",
                               "data error (-3)",
                               "stream error (-2)",
                               "file error (-1)",
                               "(0)",
                               "stream end (1)",
                               "need dictionary (2)"};
  for (int code = -6; code <= 2; ++code)
    EXPECT_EQ(png::ZlibResultDescription(code), texts[code + 6]);
  // A code inflate never returns gets an empty description.
  EXPECT_EQ(png::ZlibResultDescription(3), "");
}

}  // namespace
}  // namespace tests
