/*
 * Test helpers that load PNG bytes into an image object and report what loading throws, and that
 * walk a PNG file's raw chunk layout without the codec, so tests can check what a save wrote.
 */
#include "tests/support/png_test_support.h"

#include "platform/bytes.h"
#include "platform/exception.h"
#include "png/chunk.h"

namespace tests {

std::string LoadFailure(const Bytes& file) {
  try {
    LoadPng(file);
  } catch (const platform::Exception& error) {
    return Failure(error.ClassName(), error.Message());
  }
  return {};
}

// Colour types 2, 4 and 6 give 3, 2 and 4 samples; every other value, valid or not, gives 1.
int SamplesPerPixel(uint8_t colour_type) {
  switch (colour_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

namespace {

// Calls visit(type, data offset, length) for each chunk of the file, in order.
template <typename Visit>
void ForEachChunk(const Bytes& file, Visit visit) {
  // Chunks start after the 8-byte signature, and each takes 12 bytes plus its data (length, type,
  // data, CRC), so a 13-byte first chunk puts the next at 8 + 12 + 13 = 33; a false from visit
  // stops the walk.
  size_t at = 8;
  while (at + 8 <= file.size()) {
    const uint32_t length = platform::LoadBe32(&file[at]);
    if (!visit(std::string_view(reinterpret_cast<const char*>(&file[at + 4]), 4), at + 8, length)) {
      return;
    }
    at += 12 + static_cast<size_t>(length);
  }
}

}  // namespace

std::vector<std::string> ChunkTypesIn(const png::TPNGObject& image) {
  std::vector<std::string> types;
  for (int32_t i = 0; i < image.Chunks.ItemCount(); ++i)
    types.emplace_back(png::ChunkTypeText(image.Chunks.ChunkAt(i)->ChunkType));
  return types;
}

std::vector<std::string> ChunkTypesOf(const Bytes& file) {
  std::vector<std::string> types;
  ForEachChunk(file, [&](std::string_view type, size_t, uint32_t) {
    types.emplace_back(type);
    return true;
  });
  return types;
}

std::optional<Bytes> ChunkDataOf(const Bytes& file, std::string_view wanted) {
  std::optional<Bytes> data;
  ForEachChunk(file, [&](std::string_view type, size_t at, uint32_t length) {
    // Only the first chunk of the wanted type counts: when its data runs past the end, the result
    // stays empty even if a later chunk of that type is whole.
    if (type != wanted) return true;
    if (at + length <= file.size()) data = Bytes(file.begin() + at, file.begin() + at + length);
    return false;
  });
  return data;
}

std::vector<Bytes> IdatPayloadsOf(const Bytes& file) {
  std::vector<Bytes> payloads;
  ForEachChunk(file, [&](std::string_view type, size_t at, uint32_t length) {
    // The walk stops at the first chunk of any type whose data runs past the end.
    if (at + length > file.size()) return false;
    if (type == "IDAT") payloads.emplace_back(file.begin() + at, file.begin() + at + length);
    return true;
  });
  return payloads;
}

}  // namespace tests
