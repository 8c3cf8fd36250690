/*
 * Frames PNG chunks on a stream and gives every chunk class its raw-data base. A chunk is read as
 * an 8-byte length and type, then its data and a CRC-32 over type and data, and written in the
 * same shape. TChunk keeps the data in Payload, and its ReadChunk expects the stream at the first
 * data byte and leaves it just past the stored CRC. A registry of factories keyed by type text,
 * created on the first registration and destroyed by ReleaseChunkRegistry, lets MakeChunkFor build
 * the matching subclass. When no class matches, or the registry is gone, it falls back to a plain
 * TChunk.
 */
#include "png/chunk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/exception.h"
#include "png/chunk_gama.h"
#include "png/chunk_idat.h"
#include "png/chunk_ihdr.h"
#include "png/chunk_plte.h"
#include "png/chunk_text.h"
#include "png/chunk_time.h"
#include "png/chunk_trns.h"
#include "png/crc32.h"
#include "png/exceptions.h"
#include "png/messages.h"
#include "png/png_object.h"

namespace png {

namespace {

struct RegisteredClass {
  std::string type_name;
  ChunkFactory make;
};

// A function-local static pointer: it is null until the first RegisterChunkClass and again after
// ReleaseChunkRegistry.
std::unique_ptr<std::vector<RegisteredClass>>& ChunkClassRegistry() {
  static std::unique_ptr<std::vector<RegisteredClass>> registry;
  return registry;
}

// Data arrives in pieces of at most this size, so a length field that promises more than
// the file holds never allocates it up front.
constexpr int64_t kReadPiece = 1 << 20;

}  // namespace

// A name made from shorter text stops early: the bytes 'I', 'E', 0, 0 give the two-character "IE".
std::string_view ChunkTypeText(const ChunkName& name) {
  const auto* begin = reinterpret_cast<const char*>(name.data());
  return std::string_view(begin, std::find(name.begin(), name.end(), 0) - name.begin());
}

bool ReadChunkHeader(platform::TStream& stream, ChunkHeader& header) {
  uint8_t bytes[8];
  // On a short read the header is left untouched.
  if (stream.Read(bytes, 8) != 8) return false;
  header.length = platform::LoadBe32(bytes);
  std::memcpy(header.type.data(), bytes + 4, 4);
  return true;
}

uint32_t BeginChunkCrc(const ChunkName& type) {
  // The running value is the un-inverted register, begun at all ones; only the finished CRC is
  // inverted, when it is compared or stored.
  return Crc32Update(0xFFFFFFFF, type.data(), 4);
}

bool StoredCrcMatches(platform::TStream& stream, uint32_t running_crc) {
  uint8_t stored[4];
  // Fewer than four bytes fails before any comparison; the stored value is the register inverted.
  return stream.Read(stored, 4) == 4 && platform::LoadBe32(stored) == (running_crc ^ 0xFFFFFFFF);
}

void WriteFramedChunk(platform::TStream& stream, const ChunkName& type, const uint8_t* data,
                      int32_t length) {
  uint8_t frame[8];
  platform::StoreBe32(frame, static_cast<uint32_t>(length));
  std::memcpy(frame + 4, type.data(), 4);
  stream.WriteBuffer(frame, 8);
  // With length 0, data is never read here, and Crc32Update returns the register unchanged, so the
  // CRC covers the type alone.
  if (length != 0) stream.WriteBuffer(data, length);
  platform::StoreBe32(frame, Crc32Update(BeginChunkCrc(type), data, length) ^ 0xFFFFFFFF);
  stream.WriteBuffer(frame, 4);
}

// Payload starts one byte long, matching PayloadSize 0 plus the spare byte.
TChunk::TChunk(TPNGObject* owner) : Payload(1), OwnerImage(owner) {}

void TChunk::SetPayloadSize(int32_t size) {
  // Negative sizes become 0; the spare byte keeps Payload.data() on real storage even then, e.g.
  // SetPayloadSize(-5) gives PayloadSize 0 and a 1-byte Payload.
  PayloadSize = std::max(size, 0);
  Payload.resize(static_cast<size_t>(PayloadSize) + 1);
}

TChunkIHDR& TChunk::OwnerHeader() const {
  auto* header = dynamic_cast<TChunkIHDR*>(OwnerImage->Chunks.ChunkAt(0));
  if (header == nullptr) platform::RaiseInvalidCast();
  return *header;
}

void TChunk::CopyFrom(const TChunk& source) {
  ChunkType = source.ChunkType;
  SetPayloadSize(source.PayloadSize);
  // Only PayloadSize bytes are copied; the spare byte is not.
  std::memcpy(Payload.data(), source.Payload.data(), static_cast<size_t>(PayloadSize));
}

std::unique_ptr<TChunk> TChunk::NewOfSameClass(TPNGObject* owner) const {
  // ChunkKind overrides this so subclasses return their own class.
  return std::make_unique<TChunk>(owner);
}

bool TChunk::ReadChunk(platform::TStream& stream, const ChunkName& type, int32_t length) {
  // The data must be in the file before it is given memory.
  const int64_t left = stream.Size() - stream.Position();
  // A negative length (a stored length past 2^31 - 1) or one longer than the bytes left raises
  // before any memory is taken, reusing the invalid-CRC error.
  if (length < 0 || length > left) RaisePngError<EPngInvalidCRC>(kInvalidCrc);
  SetPayloadSize(0);
  // Emptied so that each resize below grows only by the piece about to be read, keeping the bytes
  // already read.
  Payload.clear();
  int64_t have = 0;
  while (have < length) {
    // For a 2.5 MiB length the pieces are 1 MiB, 1 MiB and 0.5 MiB.
    const int64_t piece = std::min<int64_t>(length - have, kReadPiece);
    Payload.resize(static_cast<size_t>(have + piece));
    const int64_t got = stream.Read(Payload.data() + have, piece);
    // A negative Read result counts as nothing read, and any short piece raises.
    have += std::max<int64_t>(got, 0);
    if (got < piece) RaisePngError<EPngInvalidCRC>(kInvalidCrc);
  }
  // Restores the PayloadSize + 1 layout after the raw resizes.
  SetPayloadSize(length);
  if (!StoredCrcMatches(stream, Crc32Update(BeginChunkCrc(type), Payload.data(), PayloadSize))) {
    RaisePngError<EPngInvalidCRC>(kInvalidCrc);
  }
  return true;
}

bool TChunk::WriteChunk(platform::TStream& stream) {
  // Writes Payload as it stands, so subclasses fill it before calling this.
  WriteFramedChunk(stream, ChunkType, Payload.data(), PayloadSize);
  return true;
}

void RegisterChunkClass(std::string_view class_name, ChunkFactory make) {
  auto& registry = ChunkClassRegistry();
  if (!registry) registry = std::make_unique<std::vector<RegisteredClass>>();
  // Stored under the class name minus "TChunk", e.g. "TChunkgAMA" as "gAMA". Duplicates are
  // appended, and MakeChunkFor takes the first.
  registry->push_back(RegisteredClass{std::string(TypeNameOf(class_name)), make});
}

void RegisterStandardChunks() {
  RegisterChunkClass<TChunkIEND>();
  RegisterChunkClass<TChunkIHDR>();
  RegisterChunkClass<TChunkIDAT>();
  RegisterChunkClass<TChunkPLTE>();
  RegisterChunkClass<TChunkgAMA>();
  RegisterChunkClass<TChunktRNS>();
  RegisterChunkClass<TChunktIME>();
  RegisterChunkClass<TChunktEXt>();
  RegisterChunkClass<TChunkzTXt>();
}

void ReleaseChunkRegistry() {
  ChunkClassRegistry().reset();
}

std::unique_ptr<TChunk> MakeChunkFor(TPNGObject* owner, const ChunkName& type) {
  std::unique_ptr<TChunk> chunk;
  if (const auto& registry = ChunkClassRegistry()) {
    const std::string_view text = ChunkTypeText(type);
    const auto found = std::find_if(registry->begin(), registry->end(),
                                    [&](const RegisteredClass& c) { return c.type_name == text; });
    if (found != registry->end()) chunk = found->make(owner);
  }
  if (!chunk) chunk = std::make_unique<TChunk>(owner);
  // Overwrites any type the subclass constructor set, so the chunk keeps the four bytes exactly as
  // read.
  chunk->ChunkType = type;
  return chunk;
}

}  // namespace png
