// The thin layer over the zlib format: a stream tied to its buffer and to the platform stream
// it serves (inflated by zlib chunk by chunk; deflated whole by libdeflate, which
// libdeflate_layer.h wraps), and zlib's one-shot compression and decompression of memory
// blocks.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pixel_memory.h"
#include "platform/stream.h"

namespace png {

// The zlib version text the layer initialises its streams with; zlib compares only the
// first character.
inline constexpr char kZlibVersionText[] = "1.1.4";

struct TZlibStreamContext {
  z_stream ZStream{};
  // Decompression: the input buffer of 65,535 bytes. Compression leaves it empty.
  std::vector<uint8_t> IoBuffer;
  platform::TStream* FileStream = nullptr;
  // Decompression: inflated bytes not yet handed out, [StagedBegin, StagedEnd) of Staging,
  // and how many more the image may still take from the stream.
  std::vector<uint8_t> Staging;
  size_t StagedBegin = 0;
  size_t StagedEnd = 0;
  int64_t InflateBudget = 0;
  // Decompression: the Adler-32 of the bytes inflated so far (InflateChecked keeps it in
  // place of zlib) and the last four bytes zlib took in, the stored checksum at the end.
  // Compression: the Adler-32 of the bytes gathered.
  uint32_t Adler = 1;
  std::array<uint8_t, 4> LastInput{};
  // Compression: the filtered rows gathered for the one call that compresses them, the first
  // GatheredSize bytes of a block of GatheredRoom, whose pages are taken as they are written.
  std::unique_ptr<uint8_t, platform::FreeDeleter> Gathered;
  size_t GatheredSize = 0;
  size_t GatheredRoom = 0;
  // Compression: the zlib header that opens the output, the libdeflate level and the size
  // of the IDAT chunks the output is cut into.
  std::array<uint8_t, 2> DeflateHeader{};
  int DeflateLevel = 0;
  uint32_t ChunkSize = 0;
};

// The text that describes a zlib result code, such as "data error (-3)".
std::string_view ZlibResultDescription(int code);
// Raises EPNGZLIBError with the description of the code.
[[noreturn]] void RaiseZlibError(int code);

// Decompression half.
void OpenInflate(platform::TStream& stream, TZlibStreamContext& context);
void CloseInflate(TZlibStreamContext& context);
// One inflate call with Z_NO_FLUSH on the context's stream. The stream's checksum is
// computed here, faster than zlib's own, and compared at the end of the stream: a mismatch
// gives Z_DATA_ERROR, as zlib would. Returns inflate's code.
int InflateChecked(TZlibStreamContext& context);
// The most a memory block may inflate to: a few kilobytes of deflate data can otherwise ask
// for gigabytes.
inline constexpr int64_t kMaxDecompressedBlock = int64_t{16} << 20;

// Inflates a whole zlib stream held in memory. On failure (also for a result beyond
// kMaxDecompressedBlock) returns false with zlib's message text; block may then hold what
// was inflated so far.
bool DecompressBlock(const uint8_t* data, int32_t size, std::vector<uint8_t>& block,
                     int32_t& decompressed_size, std::string& message);

// Compression half. The image data is compressed whole by libdeflate: OpenDeflate checks the
// level and sets the context up, FeedDeflate gathers the rows and FinishDeflate compresses
// them into one zlib stream (the header zlib writes at the level, libdeflate's deflate, the
// Adler-32) cut into IDAT chunks of buffer_size bytes (idat_encoder.h).
void OpenDeflate(platform::TStream& stream, uint8_t level, uint32_t buffer_size,
                 TZlibStreamContext& context);
void CloseDeflate(TZlibStreamContext& context);
// Deflates a memory block into one zlib stream at the level. On failure returns false with
// zlib's message text (empty when zlib gives none).
bool CompressBlock(const uint8_t* data, int32_t size, uint8_t level, std::string& message,
                   int32_t& compressed_size, std::vector<uint8_t>& block);

}  // namespace png
