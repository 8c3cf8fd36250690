/*
 * Builds images in memory for encoder tests and checks what the encoder writes with tools that do
 * not use the codec. MakeImage returns an image object whose zeroed buffer FillPattern fills from
 * a seed. The written bytes can then be inflated with zlib, decoded by libpng, read sample by
 * sample with SampleOf, or checked by the pngcheck program. libpng reads from the file buffer
 * through callbacks that share one ReadState.
 */
#include "tests/support/encoder_test_support.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "png/chunk.h"
#include "png/chunk_idat.h"
#include "png/chunk_plte.h"

namespace tests {

namespace {

// Depends only on x, y and seed, so equal seeds give equal buffers; outside the flat rows, columns
// where x is a multiple of 3 take a gradient and the rest take the hash, so rows mix runs and
// noise.
uint8_t PatternByte(uint32_t x, uint32_t y, uint32_t seed) {
  // Every fourth row is flat, the others mix a gradient with a hash.
  if (y % 4 == 3) return static_cast<uint8_t>(seed + y);
  uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (seed * 97u);
  h ^= h >> 13;
  return static_cast<uint8_t>(x % 3 == 0 ? x * 3 + y : h);
}

// Shared by the read callback and both message handlers: the whole file, the read position, and
// the caller's error text that messages are appended to.
struct ReadState {
  const Bytes* file;
  size_t at;
  std::string* error;
};

// Reading past the end raises a libpng error, which reaches OnError; OnError jumps back to the
// setjmp in ReadWithLibpng, which then returns false.
void ReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->at + count > state->file->size()) png_error(png, "file ends early");
  std::memcpy(out, state->file->data() + state->at, count);
  state->at += count;
}

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  *state->error += std::string("error: ") + message + "; ";
  png_longjmp(png, 1);
}

// Reading goes on after a warning, so a file with only warnings still gets its rows and a
// non-empty error.
void OnWarning(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  *state->error += std::string("warning: ") + message + "; ";
}

// No object with a destructor lives in this frame, so libpng's longjmp skips nothing.
bool ReadWithLibpng(png_structp png, png_infop info, DecodedPng& out,
                    std::vector<png_bytep>& pointers, bool rgba) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  out.width = width;
  out.height = height;
  out.bit_depth = bit_depth;
  out.colour_type = colour_type;
  out.interlace = interlace;
  out.channels = png_get_channels(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0) {
    for (int i = 0; i < entries; ++i) {
      out.palette_rgb.push_back(palette[i].red);
      out.palette_rgb.push_back(palette[i].green);
      out.palette_rgb.push_back(palette[i].blue);
    }
  }
  // Makes png_read_image deinterlace, so each row of out.rows is a whole image row even for Adam7
  // files.
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  if (rgba) {
    // Palettes, low bit depths and tRNS expanded, greys widened, 16-bit samples cut to their
    // high bytes, alpha added where the file has none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Must follow the transform calls so that png_get_rowbytes reports the transformed row size, for
  // example 4 bytes per pixel when rgba is set.
  png_read_update_info(png, info);
  out.rows.assign(height, Bytes(png_get_rowbytes(png, info)));
  // The pointer array belongs to the caller, so no vector of this frame is skipped when libpng
  // jumps out.
  pointers.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    pointers[y] = out.rows[y].data();
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

// Chunks are adopted in file order IHDR, PLTE, IDAT, IEND, and the palette colours are written to
// the header's BufferInfo colour table only after AllocateImageBuffer.
std::unique_ptr<png::TPNGObject> MakeImage(uint8_t colour_type, uint8_t bit_depth, uint32_t width,
                                           uint32_t height) {
  auto image = std::make_unique<png::TPNGObject>();
  auto* header = static_cast<png::TChunkIHDR*>(
      image->Chunks.Adopt(std::make_unique<png::TChunkIHDR>(image.get())));
  header->Width = width;
  header->Height = height;
  header->BitDepth = bit_depth;
  header->ColourType = colour_type;
  header->AllocateImageBuffer();
  if (colour_type == 3) {
    auto* palette = static_cast<png::TChunkPLTE*>(
        image->Chunks.Adopt(std::make_unique<png::TChunkPLTE>(image.get())));
    palette->EntryCount = 1 << std::min<int>(bit_depth, 8);
    for (int i = 0; i < palette->EntryCount; ++i) {
      // The colours go into the header's colour table, not into the PLTE chunk; the casts make
      // green 255 - i and blue i * 7 wrap modulo 256.
      platform::RGBQUAD& entry = header->BufferInfo.bmiColors[i];
      entry.rgbRed = static_cast<uint8_t>(i);
      entry.rgbGreen = static_cast<uint8_t>(255 - i);
      entry.rgbBlue = static_cast<uint8_t>(i * 7);
    }
  }
  image->Chunks.Adopt(std::make_unique<png::TChunkIDAT>(image.get()));
  image->Chunks.Adopt(std::make_unique<png::TChunkIEND>(image.get()));
  return image;
}

void FillPattern(png::TChunkIHDR& header, uint32_t seed) {
  for (uint32_t y = 0; y < header.Height; ++y) {
    uint8_t* row = header.PixelBuffer + static_cast<size_t>(y) * header.RowStride;
    // Walks the whole RowStride, so the fill bytes at a row's end get the pattern too.
    for (int32_t i = 0; i < header.RowStride; ++i) {
      uint8_t value = PatternByte(static_cast<uint32_t>(i), y, seed);
      if (header.BitDepth == 2) {
        // Indices 0 to 3, or grey samples times 5, in each nibble.
        const int scale = header.ColourType == 0 ? 5 : 1;
        // Keeps bits 0-1 and 4-5: value 0xB7 becomes 0x33, which greyscale scales to 0xFF, so each
        // grey nibble holds 0, 5, 10 or 15.
        value = static_cast<uint8_t>(scale * ((((value >> 4) & 3) << 4) | (value & 3)));
      }
      row[i] = value;
    }
  }
  if (header.AlphaBuffer) {
    for (uint32_t y = 0; y < header.Height; ++y) {
      uint8_t* alpha = header.AlphaRow(y);
      for (uint32_t x = 0; x < header.Width; ++x)
        alpha[x] = PatternByte(x + 5, y + 1, seed + 1);
    }
  }
}

Inflated InflateZlib(const Bytes& stream) {
  Inflated out;
  z_stream z{};
  out.result = inflateInit(&z);
  if (out.result != Z_OK) return out;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  uint8_t piece[4096];
  // Output is taken 4096 bytes at a time until inflate stops returning Z_OK; a truncated stream
  // ends with Z_BUF_ERROR, not Z_STREAM_END.
  while (out.result == Z_OK) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    out.result = inflate(&z, Z_NO_FLUSH);
    out.data.insert(out.data.end(), piece, piece + (sizeof piece - z.avail_out));
  }
  out.unread = z.avail_in;
  inflateEnd(&z);
  return out;
}

Bytes InflateImageData(const Bytes& file) {
  Bytes compressed;
  for (const Bytes& payload : IdatPayloadsOf(file))
    compressed.insert(compressed.end(), payload.begin(), payload.end());
  Inflated inflated = InflateZlib(compressed);
  // A valid stream that inflates to nothing also gives an empty result, which callers cannot tell
  // from a failure.
  if (inflated.result != Z_STREAM_END || inflated.unread != 0) return {};
  return std::move(inflated.data);
}

DecodedPng DecodeWithLibpng(const Bytes& file, bool rgba) {
  DecodedPng out;
  ReadState state{&file, 0, &out.error};
  std::vector<png_bytep> pointers;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &state, ReadBytes);
  png_set_error_fn(png, &state, OnError, OnWarning);
  // Messages from the handlers take precedence; the fixed text is used only when reading failed
  // without any message.
  if (!ReadWithLibpng(png, info, out, pointers, rgba) && out.error.empty()) {
    out.error = "libpng failed";
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// Needs rows in file layout, not rows decoded with rgba. At bit depth 2, one channel, x = 5: index
// 5, bit 10, shift 8 - 2 - 2 = 4, giving (row[1] >> 4) & 3.
uint32_t SampleOf(const DecodedPng& image, uint32_t x, uint32_t y, int channel) {
  const Bytes& row = image.rows[y];
  const size_t index = static_cast<size_t>(x) * image.channels + channel;
  switch (image.bit_depth) {
    case 16:
      return (uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
    case 8:
      return row[index];
    default: {
      const size_t bit = index * image.bit_depth;
      const int shift = 8 - image.bit_depth - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << image.bit_depth) - 1);
    }
  }
}

std::string PngcheckComplaint(const Bytes& file) {
  char path[] = "/tmp/encoder_test_XXXXXX";
  // mkstemp replaces the X's in path with the name of the file it created, which the command uses.
  const int fd = mkstemp(path);
  if (fd < 0) return "cannot make a temporary file";
  const bool written = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  close(fd);
  std::string report;
  int status = -1;
  if (written) {
    const std::string command = std::string("/usr/bin/pngcheck -q ") + path + " 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, pipe) != nullptr)
        report += line;
      status = pclose(pipe);
    }
  }
  unlink(path);
  // A failed write or popen leaves status at -1, and a nonzero status with no output is reported
  // as pngcheck failing to run.
  if (status == 0) return {};
  return report.empty() ? "pngcheck failed to run" : report;
}

}  // namespace tests
