// Damaged and hostile files, one for each failure the loaders know, run through the trim
// program: each ends the run with its error class in a one-line report and leaves the file
// exactly as it was, its modification time included, with nothing else in the folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bytes.h"
#include "platform/exception.h"
#include "platform/gdi_types.h"
#include "platform/stream.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/png_builder.h"
#include "tests/support/png_test_support.h"
#include "tests/support/program_runner.h"

namespace {

using tests::Be32;
using tests::BmpFixture;
using tests::Bytes;
using tests::Concat;
using tests::PngBuilder;

// The PNG cases picture 12 x 10 pixels. The width must stay even, because IndexedRows packs two
// 4-bit pixels per byte and reads column x + 1 for every even x.
constexpr uint32_t kWidth = 12;
constexpr uint32_t kHeight = 10;

// The one-pixel border of the picture is its frame. For example, (0, 5) and (11, 9) are in the
// frame and (5, 5) is not.
bool InFrame(uint32_t x, uint32_t y) {
  return x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
}

// Scanlines (filter type 0) of the first `rows` rows of a framed 8-bit truecolour picture.
Bytes TruecolourRows(uint32_t rows = kHeight) {
  // Each row is one filter byte followed by 12 pixels of three bytes, so 37 bytes per row. The
  // full picture is 370 bytes, and 7 rows give 259 bytes, which is short of what the header
  // promises.
  Bytes raw;
  for (uint32_t y = 0; y < rows; ++y) {
    // Filter type 0 leaves each scanline unfiltered, so the bytes below are the pixel values
    // themselves.
    raw.push_back(0);
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Frame channels are 250. Inside the frame, (x * 37 + y * 91 + c * 53) % 256 gives varied
      // colours. For example, (1, 1) yields 128, 181 and 234.
      for (uint32_t c = 0; c < 3; ++c)
        raw.push_back(InFrame(x, y) ? 250 : static_cast<uint8_t>((x * 37 + y * 91 + c * 53) % 256));
    }
  }
  return raw;
}

// Scanlines of the same frame as a 4-bit palette picture of six colours.
Bytes IndexedRows() {
  // Each row is one filter byte plus 6 packed bytes, so 7 bytes, and 70 bytes for all 10 rows.
  Bytes raw;
  for (uint32_t y = 0; y < kHeight; ++y) {
    // This pushes the filter byte, type 0, that starts each row.
    raw.push_back(0);
    for (uint32_t x = 0; x < kWidth; x += 2) {
      // The frame uses index 0, and the inside uses indices 1 to 5, so six palette entries cover
      // every index. For example, column 2 of row 1 gives 1 + (2 + 2) % 5 = 5.
      const auto index = [&](uint32_t column) {
        return InFrame(column, y) ? 0 : 1 + (column + 2 * y) % 5;
      };
      // The left pixel goes in the high nibble. Row 0 lies wholly in the frame and packs to six
      // zero bytes.
      raw.push_back(static_cast<uint8_t>(index(x) << 4 | index(x + 1)));
    }
  }
  return raw;
}

// Byte i is (40 * i + 7) mod 256, giving 7, 47, 87 and so on. Eighteen bytes make the six RGB
// entries IndexedRows needs. Ten bytes and four bytes are not a multiple of three, and 771 bytes
// is 257 entries.
Bytes PaletteData(size_t bytes) {
  Bytes data(bytes);
  for (size_t i = 0; i < bytes; ++i)
    data[i] = static_cast<uint8_t>(40 * i + 7);
  return data;
}

// The result is the 13 bytes of header data: width and height big-endian, then bit depth, colour
// type, compression, a filter method fixed at 0, and interlace. No case varies the filter byte.
Bytes IhdrData(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type,
               uint8_t compression = 0, uint8_t interlace = 0) {
  // Concat joins the two four-byte big-endian fields, so the width takes bytes 0 to 3 and the
  // height bytes 4 to 7.
  Bytes data = Concat({Be32(width), Be32(height)});
  data.insert(data.end(), {bit_depth, colour_type, compression, 0, interlace});
  return data;
}

// This returns the builder rather than the bytes, so callers can chain further chunks after the 12
// x 10, 8-bit, colour type 2 header.
PngBuilder TruecolourStart() {
  return PngBuilder().Ihdr(kWidth, kHeight, 8, 2);
}

// The chunks sit at index 0 (IHDR), 1 (IDAT) and 2 (IEND); the WithLength cases that start from
// this file count on that.
Bytes Truecolour() {
  return TruecolourStart().Idat(TruecolourRows()).Iend().Data();
}

// A truecolour file whose image data is the given zlib stream.
Bytes WithStream(const Bytes& stream) {
  // The stream goes into the IDAT chunk exactly as given, so a short or damaged zlib stream
  // reaches the decoder unchanged.
  return TruecolourStart().Chunk("IDAT", stream).Iend().Data();
}

// A truecolour file with the given header data.
Bytes WithHeader(const Bytes& header) {
  // The header bytes may have any length or content. The cases expect the header's own checks, not
  // the CRC check, to fail.
  return PngBuilder().Chunk("IHDR", header).Idat(TruecolourRows()).Iend().Data();
}

// A truecolour file with one more chunk between the header and the image data.
Bytes WithChunk(const PngBuilder& extra_after_header) {
  // This copies the builder, which already holds IHDR and the extra chunk, so the extra chunk is
  // chunk 1. The WithLength cases for text and chroma rely on that index.
  return PngBuilder(extra_after_header).Idat(TruecolourRows()).Iend().Data();
}

// The palette file every field of which the truncations cut into: IHDR, PLTE, two IDAT
// chunks that share one zlib stream, IEND.
Bytes Layered() {
  // The zlib stream is compressed once and split at half its length across two IDAT chunks. Losing
  // the second chunk therefore leaves a stream that has begun but not ended.
  const Bytes stream = tests::ZlibCompress(IndexedRows());
  return PngBuilder()
      .Ihdr(kWidth, kHeight, 4, 3)
      .Chunk("PLTE", PaletteData(18))
      .IdatPieces(stream, {stream.size() / 2, stream.size()})
      .Iend()
      .Data();
}

// Each value equals the chunk's position in Layered(), because CutInside walks that many chunks.
// Reordering the values would cut a different chunk.
enum Chunk { kIhdrChunk, kPlteChunk, kFirstIdatChunk, kSecondIdatChunk, kIendChunk };
// The values index the cut[] array in CutInside, so their order must match it.
enum Field { kLengthField, kTypeField, kDataField, kCrcField, kAfterChunk };

// Layered() cut short inside a field of one of its chunks.
Bytes CutInside(Chunk chunk, Field field) {
  // A fresh Layered() file is built on each call, so cases never share or alter one buffer.
  Bytes file = Layered();
  // The walk starts at offset 8, just past the signature. Each chunk adds 12 bytes (length, type
  // and CRC) plus its data. For example, IHDR with 13 bytes is followed by PLTE at 8 + 25 = 33,
  // and the next chunk after PLTE starts at 33 + 30 = 63.
  size_t start = 8;
  for (int i = 0; i < chunk; ++i)
    start += 12 + platform::LoadBe32(file.data() + start);
  const size_t length = platform::LoadBe32(file.data() + start);
  // The cuts land 2 bytes into the length, 2 bytes into the type, halfway through the data, 2
  // bytes into the CRC, and right after the chunk. For IHDR at 8 with length 13, these are 10, 14,
  // 22, 31 and 33. For IEND, with length 0, the data cut would fall at the CRC's start, and no
  // case asks for it.
  const size_t cut[] = {start + 2, start + 6, start + 8 + length / 2, start + 8 + length + 2,
                        start + 12 + length};
  // Every offset lies inside the file, so resize only truncates here.
  file.resize(cut[field]);
  return file;
}

// The chunk at index `chunk` of a file, its length field overwritten; its CRC (which does
// not cover the length) stays right.
Bytes WithLength(Bytes file, int chunk, uint32_t length) {
  // The walk reads the lengths of the earlier chunks, which stay unchanged, so only the target
  // chunk's length is replaced. For example, chunk 1 of Truecolour() starts at 33.
  size_t start = 8;
  for (int i = 0; i < chunk; ++i)
    start += 12 + platform::LoadBe32(file.data() + start);
  const Bytes field = Be32(length);
  // The cast to long gives the iterator offset a signed type.
  std::copy(field.begin(), field.end(), file.begin() + static_cast<long>(start));
  return file;
}

// A zlib header with the given method byte and flag bits, and a correct check value.
Bytes ZlibHeader(uint8_t cmf, uint8_t flags) {
  // Only the top three flag bits are kept. The low five are then set so that cmf * 256 + flags is
  // a multiple of 31, as RFC 1950 requires. For example, with cmf 0x78 and flags 0, 30720 % 31 is
  // 30, so the flags become 0x01. With flags 0x20 the remainder is 0, and the outer % 31 turns 31
  // into 0.
  flags = static_cast<uint8_t>(flags & 0xE0);
  flags = static_cast<uint8_t>(flags + (31 - (cmf * 256 + flags) % 31) % 31);
  return {cmf, flags};
}

// The bytes are taken by value, so the caller's copy stays whole. Every call passes a size smaller
// than the input, so resize only drops bytes from the end.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// --- BMP files ---

// A framed 24-bit picture, bottom-up.
BmpFixture Bmp24() {
  // The picture is 8 x 6 with positive height, hence bottom-up.
  BmpFixture f;
  f.width = 8;
  f.height = 6;
  // All pixels start white, and the loop below recolours the interior, leaving a white frame.
  std::vector<std::vector<uint32_t>> rows(6, std::vector<uint32_t>(8, 0xFFFFFF));
  for (int y = 1; y < 5; ++y) {
    for (int x = 1; x < 7; ++x)
      rows[y][x] = static_cast<uint32_t>(0x102030 * (x + 2 * y));
  }
  f.pixels = tests::PackRows(24, rows);
  return f;
}

// The callable changes one field of an otherwise loadable fixture, so each case differs from the
// base in that field alone. An empty callable yields the undamaged base.
template <typename Change>
Bytes Bmp24With(Change change) {
  BmpFixture f = Bmp24();
  change(f);
  return tests::BuildBmp(f);
}

// An 8 x 4 RLE picture (8-bit, or 4-bit when `bits` says so) with the given codes.
Bytes Rle(const Bytes& codes, uint16_t bits = 8) {
  // The codes become the pixel data verbatim, so each case controls every run-length byte.
  BmpFixture f;
  f.width = 8;
  f.height = 4;
  f.bits = bits;
  // Any bits value other than 8 selects RLE4.
  f.compression = bits == 8 ? platform::BI_RLE8 : platform::BI_RLE4;
  f.colours_used = 4;
  f.colours = tests::TestColours(4);
  f.pixels = codes;
  return tests::BuildBmp(f);
}

// A 16-bit bit-field picture with the given masks.
Bytes BitfieldsWith(std::vector<uint32_t> masks) {
  // At 16 bits, each 4-pixel row is 8 bytes, already a multiple of four, so two rows need exactly
  // 16 bytes.
  BmpFixture f;
  f.width = 4;
  f.height = 2;
  f.bits = 16;
  f.compression = platform::BI_BITFIELDS;
  f.masks = std::move(masks);
  // The pixel values never matter here, because the cases expect the masks alone to decide the
  // outcome.
  f.pixels = Bytes(16, 0x11);
  return tests::BuildBmp(f);
}

// The one-line texts of the reports, carriage returns and line feeds shown as a space.
const std::map<std::string, std::string> kMessages = {
    {"EPngUnexpectedEnd",
     "This \"Portable Network Graphics\" image is invalid because the decoder found an "
     "unexpected end of the file."},
    {"EPngInvalidCRC",
     "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces "
     "of data (crc error)"},
    {"EPngInvalidIHDR",
     "The \"Portable Network Graphics\" image could not be loaded because one of its main piece "
     "of data (ihdr) might be corrupted"},
    {"EPNGMissingMultipleIDAT",
     "This \"Portable Network Graphics\" image is invalid because it has missing image parts."},
    {"EPNGZLIBError",
     "Could not decompress the image because it contains invalid compressed data.  "
     "Description: "},
    {"EPNGInvalidPalette", "The \"Portable Network Graphics\" image contains an invalid palette."},
    {"EPNGInvalidFileHeader",
     "The file being readed is not a valid \"Portable Network Graphics\" image because it "
     "contains an invalid header. This file may be corruped, try obtaining it again."},
    {"EPNGIHDRNotFirst",
     "This \"Portable Network Graphics\" image is not supported or it might be invalid. "
     "(IHDR chunk is not the first)"},
    {"EPNGSizeExceeds",
     "This \"Portable Network Graphics\" image is not supported because either it's width or "
     "height exceeds the maximum size, which is 65535 pixels length."},
    {"EPNGUnknownCriticalChunk",
     "This \"Portable Network Graphics\" image contains an unknown critical part which could "
     "not be decoded."},
    {"EPNGUnknownCompression",
     "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
     "which could not be decoded."},
    {"EPNGUnknownInterlace",
     "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not "
     "be decoded."},
    {"EPNGNoImageData", "This \"Portable Network Graphics\" image contains no data."},
    {"EInvalidGraphic", "Bitmap image is not valid"},
};

// This is one table row. The name is both the test name and the file name, bytes builds the file
// afresh on each call, and error_class must be a key of kMessages.
struct HostileFile {
  const char* name;  // also the file's name, before the extension
  // This is a plain function pointer, so only captureless lambdas convert to it, which is what
  // every row uses.
  Bytes (*bytes)();
  const char* error_class;
  const char* detail = "";  // what follows the class's text (the zlib description)
};

// This lets gtest print a parameter by its name alone in failure output.
std::ostream& operator<<(std::ostream& out, const HostileFile& file) {
  return out << file.name;
}

const HostileFile kPngFiles[] = {
    // Signature and header placement.
    {"Empty", [] { return Bytes{}; }, "EPNGInvalidFileHeader"},
    {"OnlyLettersPng",
     [] {
       // These are the three letters without the rest of PNG's eight-byte signature.
       return Bytes{'P', 'N', 'G'};
     },
     "EPNGInvalidFileHeader"},
    {"SignatureCutShort", [] { return Cut(Truecolour(), 7); }, "EPNGInvalidFileHeader"},
    {"SignatureLineEndsConverted",
     [] {
       // Dropping byte 4 also shifts every later chunk one byte earlier.
       Bytes file = Truecolour();
       file.erase(file.begin() + 4);  // CR LF became LF
       return file;
     },
     "EPNGInvalidFileHeader"},
    {"SignatureAlone", [] { return Cut(Truecolour(), 8); }, "EPngUnexpectedEnd"},
    {"GammaBeforeHeader",
     [] {
       // The valid file's bytes from offset 8 follow the gAMA chunk, so IHDR arrives second,
       // behind a chunk the builder wrote right after the signature.
       const Bytes file = Truecolour();
       return PngBuilder()
           .Chunk("gAMA", Be32(45455))
           .Raw(Bytes(file.begin() + 8, file.end()))
           .Data();
     },
     "EPNGIHDRNotFirst"},
    {"ImageDataFirst", [] { return PngBuilder().Idat(TruecolourRows()).Iend().Data(); },
     "EPNGIHDRNotFirst"},
    {"HeaderInLowerCase",
     [] {
       // The lower-case name is a different chunk type, so the first chunk is not IHDR even though
       // its data is a valid header.
       return PngBuilder()
           .Chunk("ihdr", IhdrData(kWidth, kHeight, 8, 2))
           .Idat(TruecolourRows())
           .Iend()
           .Data();
     },
     "EPNGIHDRNotFirst"},
    // Header checks, in the order they are made.
    {"HeaderOf12Bytes", [] { return WithHeader(Cut(IhdrData(kWidth, kHeight, 8, 2), 12)); },
     "EPngInvalidIHDR"},
    {"HeaderEmpty", [] { return WithHeader({}); }, "EPngInvalidIHDR"},
    {"Width65536", [] { return WithHeader(IhdrData(65536, kHeight, 8, 2)); }, "EPNGSizeExceeds"},
    {"Height65536", [] { return WithHeader(IhdrData(kWidth, 65536, 8, 2)); }, "EPNGSizeExceeds"},
    {"Width2Pow31", [] { return WithHeader(IhdrData(0x80000000u, kHeight, 8, 2)); },
     "EPNGSizeExceeds"},
    {"Height2Pow32Minus1", [] { return WithHeader(IhdrData(kWidth, 0xFFFFFFFFu, 8, 2)); },
     "EPNGSizeExceeds"},
    {"SizeBeforeCompression", [] { return WithHeader(IhdrData(70000, kHeight, 8, 2, 1, 2)); },
     "EPNGSizeExceeds"},
    {"CompressionMethod1", [] { return WithHeader(IhdrData(kWidth, kHeight, 8, 2, 1)); },
     "EPNGUnknownCompression"},
    {"CompressionBeforeInterlace",
     [] { return WithHeader(IhdrData(kWidth, kHeight, 8, 2, 255, 2)); }, "EPNGUnknownCompression"},
    {"InterlaceMethod2", [] { return WithHeader(IhdrData(kWidth, kHeight, 8, 2, 0, 2)); },
     "EPNGUnknownInterlace"},
    // Pairs of colour type and bit depth that PNG does not allow are refused when the image
    // data would be decoded.
    {"ColourType5", [] { return WithHeader(IhdrData(kWidth, kHeight, 8, 5)); }, "EPngInvalidIHDR"},
    {"TruecolourAt4Bits", [] { return WithHeader(IhdrData(kWidth, kHeight, 4, 2)); },
     "EPngInvalidIHDR"},
    {"GreyAt3Bits", [] { return WithHeader(IhdrData(kWidth, kHeight, 3, 0)); }, "EPngInvalidIHDR"},
    // A damaged CRC in every kind of chunk; the CRC is tested before the content.
    {"HeaderCrc",
     [] {
       // Only the CRC is damaged; the header data itself is the valid one used everywhere else.
       return PngBuilder()
           .BadCrcChunk("IHDR", IhdrData(kWidth, kHeight, 8, 2))
           .Idat(TruecolourRows())
           .Iend()
           .Data();
     },
     "EPngInvalidCRC"},
    {"HeaderCrcBeforeSize",
     [] {
       // Width 70000 would fail the size check. The expected CRC error shows the CRC is tested
       // first.
       return PngBuilder()
           .BadCrcChunk("IHDR", IhdrData(70000, kHeight, 8, 2))
           .Idat(TruecolourRows())
           .Iend()
           .Data();
     },
     "EPngInvalidCRC"},
    {"PaletteCrc",
     [] {
       // The palette chunk's data is the valid 18-byte palette, so only its CRC can fail.
       return PngBuilder()
           .Ihdr(kWidth, kHeight, 4, 3)
           .BadCrcChunk("PLTE", PaletteData(18))
           .Idat(IndexedRows())
           .Iend()
           .Data();
     },
     "EPngInvalidCRC"},
    {"PaletteCrcBeforeSize",
     [] {
       // A 10-byte palette would be refused for its size, but the CRC fails first.
       return PngBuilder()
           .Ihdr(kWidth, kHeight, 4, 3)
           .BadCrcChunk("PLTE", PaletteData(10))
           .Idat(IndexedRows())
           .Iend()
           .Data();
     },
     "EPngInvalidCRC"},
    {"TransparencyCrc",
     [] {
       // This case shows that ancillary chunks have their CRC tested too, not just critical ones.
       return WithChunk(TruecolourStart().BadCrcChunk("tRNS", {0, 1, 0, 2, 0, 3}));
     },
     "EPngInvalidCRC"},
    {"GammaCrc", [] { return WithChunk(TruecolourStart().BadCrcChunk("gAMA", Be32(45455))); },
     "EPngInvalidCRC"},
    {"TextCrc",
     [] {
       // The tEXt data is keyword "k", a zero separator and text "v".
       return WithChunk(TruecolourStart().BadCrcChunk("tEXt", {'k', 0, 'v'}));
     },
     "EPngInvalidCRC"},
    {"CompressedTextCrc",
     [] {
       // The zTXt data is keyword "k", a zero separator and compression method 0, followed by the
       // compressed text.
       Bytes data = {'k', 0, 0};
       const Bytes text = tests::ZlibCompress({'v', 'v', 'v'});
       data.insert(data.end(), text.begin(), text.end());
       return WithChunk(TruecolourStart().BadCrcChunk("zTXt", data));
     },
     "EPngInvalidCRC"},
    {"TimeCrc",
     [] {
       // These are seven data bytes, the size a tIME chunk's data has.
       return WithChunk(TruecolourStart().BadCrcChunk("tIME", {7, 232, 5, 17, 12, 30, 45}));
     },
     "EPngInvalidCRC"},
    {"PrivateAncillaryCrc", [] { return WithChunk(TruecolourStart().BadCrcChunk("prVt", {1})); },
     "EPngInvalidCRC"},
    {"OnlyImageDataCrc",
     [] {
       // This file has a single IDAT chunk whose CRC is damaged.
       return TruecolourStart()
           .BadCrcChunk("IDAT", tests::ZlibCompress(TruecolourRows()))
           .Iend()
           .Data();
     },
     "EPngInvalidCRC"},
    {"FirstOfTwoImageDataCrc",
     [] {
       // The stream is split at half its length. The first half carries the bad CRC while the rest
       // is intact.
       const Bytes stream = tests::ZlibCompress(TruecolourRows());
       const Bytes half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
       const Bytes rest(stream.begin() + static_cast<long>(stream.size() / 2), stream.end());
       return TruecolourStart().BadCrcChunk("IDAT", half).Chunk("IDAT", rest).Iend().Data();
     },
     "EPngInvalidCRC"},
    {"LastOfTwoImageDataCrc",
     [] {
       // Here the damaged CRC sits on the second and last IDAT instead.
       const Bytes stream = tests::ZlibCompress(TruecolourRows());
       const Bytes half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
       const Bytes rest(stream.begin() + static_cast<long>(stream.size() / 2), stream.end());
       return TruecolourStart().Chunk("IDAT", half).BadCrcChunk("IDAT", rest).Iend().Data();
     },
     "EPngInvalidCRC"},
    {"EndCrc",
     [] { return TruecolourStart().Idat(TruecolourRows()).BadCrcChunk("IEND", {}).Data(); },
     "EPngInvalidCRC"},
    // Cut short inside every field of every chunk.
    {"CutInHeaderLength", [] { return CutInside(kIhdrChunk, kLengthField); }, "EPngUnexpectedEnd"},
    {"CutInHeaderType", [] { return CutInside(kIhdrChunk, kTypeField); }, "EPngUnexpectedEnd"},
    {"CutInHeaderData", [] { return CutInside(kIhdrChunk, kDataField); }, "EPngInvalidCRC"},
    {"CutInHeaderCrc", [] { return CutInside(kIhdrChunk, kCrcField); }, "EPngInvalidCRC"},
    {"CutAfterHeader", [] { return CutInside(kIhdrChunk, kAfterChunk); }, "EPngUnexpectedEnd"},
    {"CutInPaletteLength", [] { return CutInside(kPlteChunk, kLengthField); }, "EPngUnexpectedEnd"},
    {"CutInPaletteType", [] { return CutInside(kPlteChunk, kTypeField); }, "EPngUnexpectedEnd"},
    {"CutInPaletteData", [] { return CutInside(kPlteChunk, kDataField); }, "EPngInvalidCRC"},
    {"CutInPaletteCrc", [] { return CutInside(kPlteChunk, kCrcField); }, "EPngInvalidCRC"},
    {"CutAfterPalette", [] { return CutInside(kPlteChunk, kAfterChunk); }, "EPngUnexpectedEnd"},
    {"CutInImageDataLength", [] { return CutInside(kFirstIdatChunk, kLengthField); },
     "EPngUnexpectedEnd"},
    {"CutInImageDataType", [] { return CutInside(kFirstIdatChunk, kTypeField); },
     "EPngUnexpectedEnd"},
    {"CutInImageData", [] { return CutInside(kFirstIdatChunk, kDataField); }, "EPngInvalidCRC"},
    {"CutInImageDataCrc", [] { return CutInside(kFirstIdatChunk, kCrcField); }, "EPngInvalidCRC"},
    {"CutBeforeMoreImageData", [] { return CutInside(kFirstIdatChunk, kAfterChunk); },
     "EPNGMissingMultipleIDAT"},
    {"CutInNextImageDataLength", [] { return CutInside(kSecondIdatChunk, kLengthField); },
     "EPNGMissingMultipleIDAT"},
    {"CutInNextImageDataType", [] { return CutInside(kSecondIdatChunk, kTypeField); },
     "EPNGMissingMultipleIDAT"},
    {"CutInNextImageData", [] { return CutInside(kSecondIdatChunk, kDataField); },
     "EPngInvalidCRC"},
    {"CutInNextImageDataCrc", [] { return CutInside(kSecondIdatChunk, kCrcField); },
     "EPngInvalidCRC"},
    {"CutBeforeEnd", [] { return CutInside(kSecondIdatChunk, kAfterChunk); }, "EPngUnexpectedEnd"},
    {"CutInEndLength", [] { return CutInside(kIendChunk, kLengthField); }, "EPngUnexpectedEnd"},
    {"CutInEndType", [] { return CutInside(kIendChunk, kTypeField); }, "EPngUnexpectedEnd"},
    {"CutInEndCrc", [] { return CutInside(kIendChunk, kCrcField); }, "EPngInvalidCRC"},
    // Length fields beyond what a file can hold: 2^31 - 1 past the end of the file, and the
    // values 2^31 and above that the PNG standard forbids.
    {"HeaderLengthPastTheEnd", [] { return WithLength(Truecolour(), 0, 0x7FFFFFFFu); },
     "EPngInvalidCRC"},
    {"HeaderLength2Pow31", [] { return WithLength(Truecolour(), 0, 0x80000000u); },
     "EPngInvalidCRC"},
    {"HeaderLength2Pow32Minus1", [] { return WithLength(Truecolour(), 0, 0xFFFFFFFFu); },
     "EPngInvalidCRC"},
    {"PaletteLength2Pow31", [] { return WithLength(Layered(), 1, 0x80000000u); }, "EPngInvalidCRC"},
    {"TextLength2Pow32Minus1",
     [] {
       return WithLength(WithChunk(TruecolourStart().Chunk("tEXt", {'k', 0, 'v'})), 1, 0xFFFFFFFFu);
     },
     "EPngInvalidCRC"},
    {"SkippedChromaLength2Pow31",
     [] {
       return WithLength(WithChunk(TruecolourStart().Chunk("cHRM", Bytes(32, 1))), 1, 0x80000000u);
     },
     "EPngInvalidCRC"},
    {"ImageDataLengthPastTheEnd", [] { return WithLength(Truecolour(), 1, 0x7FFFFFFFu); },
     "EPngInvalidCRC"},
    {"ImageDataLength2Pow32Minus1", [] { return WithLength(Truecolour(), 1, 0xFFFFFFFFu); },
     "EPngInvalidCRC"},
    {"NextImageDataLength2Pow31", [] { return WithLength(Layered(), 3, 0x80000000u); },
     "EPngInvalidCRC"},
    {"LateImageDataLength2Pow32Minus1",
     [] {
       // The chunks are IHDR 0, IDAT 1, tEXt 2, IDAT 3 and IEND 4. The length of the late IDAT is
       // the one overwritten.
       const Bytes file = TruecolourStart()
                              .Idat(TruecolourRows())
                              .Chunk("tEXt", {'k', 0, 'v'})
                              .Chunk("IDAT", {1, 2, 3})
                              .Iend()
                              .Data();
       return WithLength(file, 3, 0xFFFFFFFFu);
     },
     "EPngInvalidCRC"},
    {"EndLength2Pow31", [] { return WithLength(Truecolour(), 2, 0x80000000u); }, "EPngInvalidCRC"},
    // Chunks the decoder does not know, or that are missing, or out of place.
    {"PrivateCriticalChunk",
     [] {
       // An upper-case first letter makes a chunk critical under the PNG standard, and this type
       // is unknown.
       return WithChunk(TruecolourStart().Chunk("PRVT", {1, 2}));
     },
     "EPNGUnknownCriticalChunk"},
    {"MisspelledImageData",
     [] { return TruecolourStart().Chunk("IDAt", tests::ZlibCompress(TruecolourRows())).Data(); },
     "EPNGUnknownCriticalChunk"},
    {"CriticalChunkAfterImageData",
     [] { return TruecolourStart().Idat(TruecolourRows()).Chunk("PRVT", {}).Iend().Data(); },
     "EPNGUnknownCriticalChunk"},
    {"HeaderAndEndOnly", [] { return TruecolourStart().Iend().Data(); }, "EPNGNoImageData"},
    {"PaletteButNoImageData",
     [] {
       // The header and a valid palette are present, but no IDAT chunk is.
       return PngBuilder().Ihdr(kWidth, kHeight, 4, 3).Chunk("PLTE", PaletteData(18)).Iend().Data();
     },
     "EPNGNoImageData"},
    {"ImageDataInLowerCase",
     [] {
       // The lower-case "idat" is not an image data chunk, so the file has no image data.
       return TruecolourStart().Chunk("idat", tests::ZlibCompress(TruecolourRows())).Iend().Data();
     },
     "EPNGNoImageData"},
    {"ImageDataEndsEarly", [] { return WithStream(tests::ZlibCompress(TruecolourRows(7))); },
     "EPNGMissingMultipleIDAT"},
    {"ImageDataEndsEarlyInsideTheChunk",
     [] {
       // This zlib stream is complete but holds only 7 rows, or 259 of the 370 bytes the header
       // needs.
       Bytes stream = tests::ZlibCompress(TruecolourRows(7));
       // Forty trailing bytes follow the stream's end inside the same chunk, so the shortage is
       // not at the chunk's end.
       stream.insert(stream.end(), 40, 0x55);
       return WithStream(stream);
     },
     "EPNGMissingMultipleIDAT"},
    {"EmptyImageData", [] { return WithStream({}); }, "EPNGMissingMultipleIDAT"},
    {"ImageDataSplitByText",
     [] {
       // The two halves of one stream are parted by a tEXt chunk, so the IDAT chunks are not
       // consecutive.
       const Bytes stream = tests::ZlibCompress(TruecolourRows());
       const Bytes half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
       const Bytes rest(stream.begin() + static_cast<long>(stream.size() / 2), stream.end());
       return TruecolourStart()
           .Chunk("IDAT", half)
           .Chunk("tEXt", {'k', 0, 'v'})
           .Chunk("IDAT", rest)
           .Iend()
           .Data();
     },
     "EPNGMissingMultipleIDAT"},
    // Damaged zlib streams.
    {"ZlibHeaderCheck",
     [] {
       Bytes stream = tests::ZlibCompress(TruecolourRows());
       // Byte 1 is the flag byte. Flipping its low bit moves cmf * 256 + flg by one, off a
       // multiple of 31.
       stream[1] ^= 1;
       return WithStream(stream);
     },
     "EPNGZLIBError", "data error (-3)"},
    {"ZlibMethod7",
     [] {
       const Bytes plain = tests::ZlibCompress(TruecolourRows());
       // The first two bytes are replaced with a header whose method nibble is 7 instead of 8. The
       // deflate data after them is kept.
       return WithStream(Concat({ZlibHeader(0x77, 0), Bytes(plain.begin() + 2, plain.end())}));
     },
     "EPNGZLIBError", "data error (-3)"},
    {"ReservedBlockType",
     [] {
       // Bit 0 of 0x07 marks the final block, and bits 1 and 2 give block type 3, which RFC 1951
       // reserves.
       return WithStream(Concat({ZlibHeader(0x78, 0), {0x07, 0, 0, 0, 0, 0, 0, 0}}));
     },
     "EPNGZLIBError", "data error (-3)"},
    {"StoredBlockLengthsDisagree",
     [] {
       // In this stored block, LEN is 16 little-endian and NLEN is 0, not 0xFFEF, the one's
       // complement RFC 1951 defines.
       return WithStream(Concat({ZlibHeader(0x78, 0), {0x01, 0x10, 0x00, 0x00, 0x00, 1, 2, 3}}));
     },
     "EPNGZLIBError", "data error (-3)"},
    {"ChecksumWrong",
     [] {
       Bytes stream = tests::ZlibCompress(TruecolourRows());
       // The last byte belongs to the Adler-32 trailer, so the data decodes and only the checksum
       // disagrees.
       stream.back() ^= 1;
       return WithStream(stream);
     },
     "EPNGZLIBError", "data error (-3)"},
    {"PresetDictionary",
     [] {
       const Bytes plain = tests::ZlibCompress(TruecolourRows());
       // Flag 0x20 says a dictionary is needed, and a four-byte dictionary id follows the header
       // as RFC 1950 lays out.
       return WithStream(Concat(
           {ZlibHeader(0x78, 0x20), Be32(0x12345678), Bytes(plain.begin() + 2, plain.end())}));
     },
     "EPNGZLIBError", "stream error (-2)"},
    // Palettes and transparency of sizes that do not fit.
    {"PaletteOf10Bytes",
     [] {
       // Ten bytes are not a multiple of three, so they cannot hold whole RGB entries.
       return PngBuilder()
           .Ihdr(kWidth, kHeight, 4, 3)
           .Chunk("PLTE", PaletteData(10))
           .Idat(IndexedRows())
           .Iend()
           .Data();
     },
     "EPNGInvalidPalette"},
    {"PaletteOf257Entries",
     [] {
       // 771 bytes make 257 entries, one more than 256.
       return PngBuilder()
           .Ihdr(kWidth, kHeight, 4, 3)
           .Chunk("PLTE", PaletteData(771))
           .Idat(IndexedRows())
           .Iend()
           .Data();
     },
     "EPNGInvalidPalette"},
    {"PaletteOf4BytesInTruecolour",
     [] { return WithChunk(TruecolourStart().Chunk("PLTE", PaletteData(4))); },
     "EPNGInvalidPalette"},
    {"TransparencyOf257Bytes",
     [] {
       // The 257 transparency bytes outnumber both the palette's six entries and 256.
       return PngBuilder()
           .Ihdr(kWidth, kHeight, 4, 3)
           .Chunk("PLTE", PaletteData(18))
           .Chunk("tRNS", Bytes(257, 255))
           .Idat(IndexedRows())
           .Iend()
           .Data();
     },
     "EPNGInvalidPalette"},
    {"TransparencyOf257BytesInTruecolour",
     [] { return WithChunk(TruecolourStart().Chunk("tRNS", Bytes(257, 0))); },
     "EPNGInvalidPalette"},
};

const HostileFile kBmpFiles[] = {
    // File and information headers.
    {"Empty", [] { return Bytes{}; }, "EInvalidGraphic"},
    {"FileHeaderCutShort", [] { return Cut(Bmp24With([](BmpFixture&) {}), 10); },
     "EInvalidGraphic"},
    {"WrongMagic",
     [] {
       // Byte 1 is the second letter of the two-letter file magic.
       Bytes file = Bmp24With([](BmpFixture&) {});
       file[1] = 'A';
       return file;
     },
     "EInvalidGraphic"},
    {"InfoHeaderCutShort", [] { return Cut(Bmp24With([](BmpFixture&) {}), 30); },
     "EInvalidGraphic"},
    {"HeaderSize0", [] { return Bmp24With([](BmpFixture& f) { f.header_size = 0; }); },
     "EInvalidGraphic"},
    {"HeaderSize200", [] { return Bmp24With([](BmpFixture& f) { f.header_size = 200; }); },
     "EInvalidGraphic"},
    {"TwoPlanes", [] { return Bmp24With([](BmpFixture& f) { f.planes = 2; }); }, "EInvalidGraphic"},
    {"Width0", [] { return Bmp24With([](BmpFixture& f) { f.width = 0; }); }, "EInvalidGraphic"},
    {"WidthNegative", [] { return Bmp24With([](BmpFixture& f) { f.width = -8; }); },
     "EInvalidGraphic"},
    {"Height0", [] { return Bmp24With([](BmpFixture& f) { f.height = 0; }); }, "EInvalidGraphic"},
    {"HeightMostNegative", [] { return Bmp24With([](BmpFixture& f) { f.height = INT32_MIN; }); },
     "EInvalidGraphic"},
    {"Depth7", [] { return Bmp24With([](BmpFixture& f) { f.bits = 7; }); }, "EInvalidGraphic"},
    {"JpegCompression", [] { return Bmp24With([](BmpFixture& f) { f.compression = 4; }); },
     "EInvalidGraphic"},
    {"Rle8At24Bits",
     [] { return Bmp24With([](BmpFixture& f) { f.compression = platform::BI_RLE8; }); },
     "EInvalidGraphic"},
    {"BitfieldsAt24Bits",
     [] {
       // The masks are supplied, yet the depth stays 24 bits.
       return Bmp24With([](BmpFixture& f) {
         f.compression = platform::BI_BITFIELDS;
         f.masks = {0xFF0000, 0xFF00, 0xFF};
       });
     },
     "EInvalidGraphic"},
    // Colour tables and bit-field masks.
    {"Uses257Colours",
     [] {
       // The header claims 257 colours in use, while only 256 colours are written.
       BmpFixture f;
       f.bits = 8;
       f.colours_used = 257;
       f.colours = tests::TestColours(256);
       f.pixels = Bytes(4, 0);
       return tests::BuildBmp(f);
     },
     "EInvalidGraphic"},
    {"ColourTableCutShort",
     [] {
       // The table here holds three colours, and no pixels are set.
       BmpFixture f;
       f.bits = 8;
       f.colours = tests::TestColours(3);
       return tests::BuildBmp(f);
     },
     "EInvalidGraphic"},
    {"MaskMissing",
     [] {
       // The green mask is empty.
       return BitfieldsWith({0xF800, 0, 0x001F});
     },
     "EInvalidGraphic"},
    {"MasksOverlap",
     [] {
       // The green mask 0x0FE0 shares bit 0x0800 with the red mask 0xF800.
       return BitfieldsWith({0xF800, 0x0FE0, 0x001F});
     },
     "EInvalidGraphic"},
    {"MaskWithGap",
     [] {
       // 0x05E0 sets bits 5 to 8 and bit 10 but not bit 9, so the mask is not one run of bits.
       return BitfieldsWith({0xF800, 0x05E0, 0x001F});
     },
     "EInvalidGraphic"},
    {"MaskBeyond16Bits",
     [] {
       // 0x1F800 reaches bit 16, beyond a 16-bit pixel.
       return BitfieldsWith({0x1F800, 0x07E0, 0x001F});
     },
     "EInvalidGraphic"},
    // Where the pixels are, and whether they are all there.
    {"PixelOffsetInsideHeader", [] { return Bmp24With([](BmpFixture& f) { f.offset = 20; }); },
     "EInvalidGraphic"},
    {"PixelOffsetPastTheEnd", [] { return Bmp24With([](BmpFixture& f) { f.offset = 100000; }); },
     "EInvalidGraphic"},
    {"PixelsCutShort",
     [] {
       // This keeps everything but the last pixel byte.
       const Bytes file = Bmp24With([](BmpFixture&) {});
       return Cut(file, file.size() - 1);
     },
     "EInvalidGraphic"},
    // Run-length codes that leave the picture or never end.
    {"RleRunPastTheRow",
     [] {
       // A run of 9 pixels of colour 1 overflows an 8-wide row. The pair 0, 1 then ends the
       // bitmap.
       return Rle({9, 1, 0, 1});
     },
     "EInvalidGraphic"},
    {"RleLinesPastTheTop",
     [] {
       // Five end-of-line codes in a 4-row picture move past its last row before the end code.
       return Rle({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
     },
     "EInvalidGraphic"},
    {"RleDeltaPastTheTop",
     [] {
       // A delta of 1 right and 4 up from row 0 reaches row 4, outside rows 0 to 3.
       return Rle({0, 2, 1, 4, 0, 1});
     },
     "EInvalidGraphic"},
    {"RleDeltaPastTheRow",
     [] {
       // A delta of 9 right and 0 up lands in column 9 of an 8-wide row.
       return Rle({0, 2, 9, 0, 0, 1});
     },
     "EInvalidGraphic"},
    {"RleLiteralsPastTheRow",
     [] {
       // This is absolute mode with 9 literal bytes, then a pad byte to the word boundary, then
       // the end code. Nine pixels overflow the row.
       return Rle({0, 9, 1, 2, 3, 1, 2, 3, 1, 2, 3, 0, 0, 1});
     },
     "EInvalidGraphic"},
    {"RleWithoutEnd",
     [] {
       // Two runs of 4 fill row 0, and then the data stops with no end code.
       return Rle({4, 1, 4, 2});
     },
     "EInvalidGraphic"},
    {"RleCodeCutInHalf",
     [] {
       // A lone 0 after the run is an escape without its second byte.
       return Rle({4, 1, 0});
     },
     "EInvalidGraphic"},
    {"Rle4RunPastTheRow",
     [] {
       // RLE4 run of 9 pixels alternating nibbles 1 and 2, one more than the row holds.
       return Rle({9, 0x12, 0, 1}, 4);
     },
     "EInvalidGraphic"},
    {"RleTopDown",
     [] {
       // The codes themselves fit: 8 pixels, then the end code. Only the negative height, a
       // top-down picture, sets this apart from a loadable RLE8 file.
       BmpFixture f;
       f.width = 8;
       f.height = -4;
       f.bits = 8;
       f.compression = platform::BI_RLE8;
       f.colours_used = 4;
       f.colours = tests::TestColours(4);
       f.pixels = {8, 1, 0, 1};
       return tests::BuildBmp(f);
     },
     "EInvalidGraphic"},
    {"RleOfAQuarterGigapixel",
     [] {
       // The file is tiny, since its only code is the end code, yet it declares 32768 x 16384, or
       // 2^29 pixels.
       BmpFixture f;
       f.width = 32768;
       f.height = 16384;
       f.bits = 8;
       f.compression = platform::BI_RLE8;
       f.colours_used = 4;
       f.colours = tests::TestColours(4);
       f.pixels = {0, 1};
       return tests::BuildBmp(f);
     },
     "EInvalidGraphic"},
};

// The fixture joins a temporary folder, supplying PathOf and folder_, with the table row as the
// parameter.
class HostileFileTest : public tests::TemporaryFolderTest,
                        public testing::WithParamInterface<HostileFile> {
 protected:
  // The name includes the extension, so the same row could be written under any name the subclass
  // picks.
  void RunOn(const std::string& name) {
    const HostileFile& file = GetParam();
    const Bytes bytes = file.bytes();
    const std::string path = PathOf(name);
    tests::WriteBytes(path, bytes);
    // Access and modification times are both set to one fixed past second, so any rewrite of the
    // file would show as a new mtime.
    const timespec old_time[2] = {{978307200, 0}, {978307200, 0}};
    // With AT_FDCWD and flag 0, the path is used as given and a symbolic link would be followed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_time, 0), 0);

    // The program is run on this one file alone.
    const tests::RunResult result = tests::RunTrim({path});
    EXPECT_EQ(result.status, 1);
    // The expected error line is "trim: path: class: text" plus the detail, then one line feed.
    // kMessages.at throws if a row names a class with no text, which fails the test.
    EXPECT_EQ(result.err, "trim: " + path + ": " + file.error_class + ": " +
                              kMessages.at(file.error_class) + file.detail + "\n");
    // The file's contents must come back byte for byte.
    EXPECT_EQ(tests::FileBytes(path), bytes);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the seconds of the mtime are compared.
    EXPECT_EQ(info.st_mtim.tv_sec, 978307200);
    // The folder must hold nothing but the file, so no temporary or partial output may remain.
    EXPECT_EQ(tests::FolderEntries(folder_), std::set<std::string>{name});
  }
};

// Two classes give each table its own suite and file extension under one shared RunOn.
class HostilePngTest : public HostileFileTest {};
class HostileBmpTest : public HostileFileTest {};

TEST_P(HostilePngTest, EndsTheRunAndLeavesTheFile) {
  RunOn(std::string(GetParam().name) + ".png");
}

TEST_P(HostileBmpTest, EndsTheRunAndLeavesTheFile) {
  RunOn(std::string(GetParam().name) + ".bmp");
}

// The row's name becomes gtest's test name. It must therefore be unique within its table and use
// only letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<HostileFile>& info) {
  return info.param.name;
}

// The same prefix can serve both tables because the suite names differ.
INSTANTIATE_TEST_SUITE_P(Damaged, HostilePngTest, testing::ValuesIn(kPngFiles), CaseName);
INSTANTIATE_TEST_SUITE_P(Damaged, HostileBmpTest, testing::ValuesIn(kBmpFiles), CaseName);

// The undamaged files the cases start from load and are trimmed, so each case fails for
// its own damage alone.
TEST(HostileFileBasesTest, UndamagedFilesLoad) {
  // An empty string means the file loaded. Each PNG base of the damaged cases is checked this way.
  EXPECT_EQ(tests::LoadFailure(Truecolour()), "");
  EXPECT_EQ(tests::LoadFailure(Layered()), "");
  EXPECT_EQ(tests::LoadFailure(WithChunk(TruecolourStart().Chunk("tEXt", {'k', 0, 'v'}))), "");
  EXPECT_EQ(tests::LoadFailure(WithStream(tests::ZlibCompress(TruecolourRows()))), "");
  // The RLE base fills row 0 with colour 1, ends the line, fills row 1 with colour 2, and ends the
  // bitmap. The bit-field base uses 5-6-5 masks.
  for (const Bytes& bmp : {Bmp24With([](BmpFixture&) {}), Rle({8, 1, 0, 0, 8, 2, 0, 1}),
                           BitfieldsWith({0xF800, 0x07E0, 0x001F})}) {
    platform::TBitmap bitmap;
    // The BMP bases are loaded through TBitmap directly from memory rather than through the trim
    // program.
    platform::TMemoryStream stream(bmp);
    try {
      bitmap.LoadFromStream(stream);
    } catch (const platform::Exception& error) {
      // A thrown loader exception is reported with its class and message, so a broken base names
      // its cause instead of aborting the test.
      ADD_FAILURE() << error.ClassName() << ": " << error.Message();
    }
  }
}

}  // namespace
