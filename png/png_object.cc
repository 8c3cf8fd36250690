/*
 * Implements the PNG graphic: a new object starts with identity gamma tables and no chunks, and
 * DiscardChunks returns it to that state before each load and copy. LoadFromStream checks the
 * signature, then reads chunk headers one at a time, makes a chunk object for each chunk it keeps
 * and lets that object read its own data. SaveToStream writes the signature and then has each
 * chunk write itself. Chunk 0 serves as the image header. Width, height and the transparency
 * queries read from it and from the first transparency chunk.
 */
#include "png/png_object.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gdi.h"
#include "png/chunk_plte.h"
#include "png/chunk_trns.h"
#include "png/exceptions.h"
#include "png/messages.h"

namespace png {

namespace {

constexpr uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool HasType(const ChunkName& type, std::string_view text) {
  return ChunkTypeText(type) == text;
}

}  // namespace

// A new object is as empty as a cleared one, gamma tables included.
TPNGObject::TPNGObject() : Chunks(this) {
  ResetGammaTables();
}

TPNGObject::~TPNGObject() {
  DiscardChunks();
  DeleteCachedPalette();
}

std::unique_ptr<platform::TGraphic> TPNGObject::Create() {
  return std::make_unique<TPNGObject>();
}

void TPNGObject::DiscardChunks() {
  ResetGammaTables();
  Chunks.FreeChunks();
}

void TPNGObject::ResetGammaTables() {
  for (int i = 0; i < 256; ++i) {
    DecodeGammaTable[i] = static_cast<uint8_t>(i);
    EncodeGammaTable[i] = static_cast<uint8_t>(i);
  }
}

// Compares each entry with its index, so a table just after ResetGammaTables passes, and one with
// any entry changed, say table[128] == 150, fails.
bool IsIdentityTable(const std::array<uint8_t, 256>& table) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] != i) return false;
  return true;
}

void TPNGObject::DeleteCachedPalette() {
  if (CachedPalette) platform::DeleteObject(CachedPalette);
  // Clearing the handle means a later call, the destructor's included, does not delete the same
  // palette twice.
  CachedPalette = platform::HPALETTE{};
}

bool TPNGObject::HasImageHeader() const {
  return dynamic_cast<TChunkIHDR*>(Chunks.ChunkAt(0)) != nullptr;
}

TChunkIHDR& TPNGObject::ImageHeader() const {
  auto* header = dynamic_cast<TChunkIHDR*>(Chunks.ChunkAt(0));
  if (header == nullptr) RaisePngError<EPNGHeaderNotPresent>(kHeaderNotPresent);
  return *header;
}

int TPNGObject::Width() const {
  // The header test comes first, so an object without chunks answers 0 instead of raising
  // EPNGHeaderNotPresent.
  return HasImageHeader() ? static_cast<int>(ImageHeader().Width) : 0;
}

int TPNGObject::Height() const {
  return HasImageHeader() ? static_cast<int>(ImageHeader().Height) : 0;
}

void TPNGObject::SetWidth(int) {
  RaisePngError<EPngError>(kCannotResize);
}

void TPNGObject::SetHeight(int) {
  RaisePngError<EPngError>(kCannotResize);
}

void TPNGObject::SetIdatSizeLimit(uint32_t value) {
  idat_size_limit_ = std::max(value, kMinIdatSizeLimit);
}

void TPNGObject::Assign(const platform::TPersistent& source) {
  if (const auto* png = dynamic_cast<const TPNGObject*>(&source)) {
    CopyFromPng(*png);
  } else if (const auto* bitmap = dynamic_cast<const platform::TBitmap*>(&source)) {
    AssignFromBitmap(*bitmap);
  } else {
    TGraphic::Assign(source);
  }
}

void TPNGObject::CopyFromPng(const TPNGObject& source) {
  // Copying onto itself would discard the very chunks it is about to read, so it returns at once.
  if (&source == this) return;
  interlacing_ = source.interlacing_;
  SetIdatSizeLimit(source.idat_size_limit_);
  compression_level_ = source.compression_level_;
  filter_set_ = source.filter_set_;
  // The gamma tables stay the identity of the clear: the copied pixels are corrected already.
  DiscardChunks();
  for (int32_t i = 0; i < source.Chunks.ItemCount(); ++i) {
    const TChunk* original = source.Chunks.ChunkAt(i);
    // Each copy is made by the original's class, with this object as its owner, and then takes the
    // original's contents.
    TChunk* copy = Chunks.Adopt(original->NewOfSameClass(this));
    copy->CopyFrom(*original);
  }
}

void TPNGObject::LoadFromStream(platform::TStream& stream) {
  DiscardChunks();
  uint8_t signature[8];
  if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kPngSignature, 8) != 0) {
    RaisePngError<EPNGInvalidFileHeader>(kInvalidFileHeader);
  }
  bool image_data_seen = false;
  bool first = true;
  for (;;) {
    ChunkHeader frame;
    // A file that ends anywhere inside the length and type fields ends here.
    if (!ReadChunkHeader(stream, frame)) RaisePngError<EPngUnexpectedEnd>(kUnexpectedEnd);
    const uint32_t length = frame.length;
    const ChunkName& type = frame.type;
    if (first && !HasType(type, "IHDR")) RaisePngError<EPNGIHDRNotFirst>(kIhdrNotFirst);
    first = false;
    // Lengths beyond the standard's 2^31 - 1 cannot be real data.
    const bool sane_length = length <= static_cast<uint32_t>(INT32_MAX);

    // Only the first IDAT chunk gets a chunk object. Any IDAT met after it, even after other
    // chunks, is stepped over together with its CRC, and so is every cHRM chunk.
    if (HasType(type, "cHRM") || (HasType(type, "IDAT") && image_data_seen)) {
      if (!sane_length) RaisePngError<EPngInvalidCRC>(kInvalidCrc);
      stream.Seek(static_cast<int64_t>(length) + 4, platform::SeekOrigin::kCurrent);
      continue;
    }
    if (HasType(type, "IDAT")) image_data_seen = true;
    TChunk* chunk = Chunks.Adopt(MakeChunkFor(this, type));
    // A chunk of a type no class knows comes back as a plain TChunk; if its type marks it as
    // critical, loading fails.
    if (chunk->ClassName() == TChunk::kClassName && IsCritical(type) && type[0] != 0) {
      RaisePngError<EPNGUnknownCriticalChunk>(kUnknownCriticalChunk);
    }
    if (!sane_length) RaisePngError<EPngInvalidCRC>(kInvalidCrc);
    // A chunk that reports false ends the loop without an error; the load then fails only if no
    // IDAT was seen.
    if (!chunk->ReadChunk(stream, type, static_cast<int32_t>(length))) break;
    if (HasType(type, "IEND")) break;
  }
  if (!image_data_seen) RaisePngError<EPNGNoImageData>(kNoImageData);
}

void TPNGObject::SaveToStream(platform::TStream& stream) {
  stream.WriteBuffer(kPngSignature, 8);
  // Chunks are written as they stand in the list, so the list's order becomes the file's order.
  for (int32_t i = 0; i < Chunks.ItemCount(); ++i)
    Chunks.ChunkAt(i)->WriteChunk(stream);
}

TransparencyKind TPNGObject::GetTransparencyKind() const {
  const TChunkIHDR& header = ImageHeader();
  const auto* transparency = Chunks.FirstChunkOfClass<TChunktRNS>();
  switch (header.ColourType) {
    case 0:
    case 2:
      return transparency != nullptr ? TransparencyKind::ColourKey : TransparencyKind::Opaque;
    case 3:
      if (transparency == nullptr) return TransparencyKind::Opaque;
      // For a palette image, the transparency chunk tells whether it holds a key colour or an
      // alpha for each entry.
      return transparency->IsColourKey ? TransparencyKind::ColourKey : TransparencyKind::Alpha;
    case 4:
    case 6:
      return TransparencyKind::Alpha;
    default:
      return TransparencyKind::Opaque;
  }
}

platform::COLORREF TPNGObject::GetKeyColour() const {
  const auto* transparency = Chunks.FirstChunkOfClass<TChunktRNS>();
  return transparency != nullptr ? transparency->GetKeyColour() : 0;
}

}  // namespace png
