#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bmp.h"
#include "platform/bytes.h"
#include "platform/exception.h"

namespace platform {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

bool Rgb555(const DibFormat& format) {
  return format.red_mask == 0x7C00 && format.green_mask == 0x03E0 && format.blue_mask == 0x001F;
}

// BMP size fields are 32 bits; readers take 0 as "not recorded".
uint32_t SizeField(int64_t size) {
  return size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
}

// The rows bottom-up with the standard stride. A packed bottom-up Dib is its own file image;
// other rows (top-down, or a crop of a mapped file) are gathered from where they lie, with
// zero padding.
void WriteRows(TStream& stream, const Dib& dib) {
  if (!dib.TopDown() && dib.Packed()) {
    stream.WriteBuffer(dib.Bits(), dib.ByteSize());
    return;
  }
  const int64_t used = dib.RowBytes();
  const int64_t stride = DibStride(dib.Width(), dib.Format().bits);
  const uint8_t end_mask = dib.RowEndMask();
  if (end_mask != 0xFF) {
    // Packed pixels that end inside a byte: the bits past the row are cleared in a copy.
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int y = dib.Height() - 1; y >= 0; --y) {
      std::memcpy(row.data(), dib.Row(y), static_cast<size_t>(used));
      row[static_cast<size_t>(used - 1)] &= end_mask;
      stream.WriteBuffer(row.data(), stride);
    }
    return;
  }
  static constexpr uint8_t kZeros[4] = {};
  constexpr size_t kPiecesPerWrite = 1024;
  std::vector<ConstBuffer> pieces;
  pieces.reserve(kPiecesPerWrite);
  for (int y = dib.Height() - 1; y >= 0; --y) {
    pieces.push_back(ConstBuffer{dib.Row(y), used});
    if (stride > used) pieces.push_back(ConstBuffer{kZeros, stride - used});
    if (pieces.size() + 2 > kPiecesPerWrite) {
      stream.WriteBuffers(pieces);
      pieces.clear();
    }
  }
  stream.WriteBuffers(pieces);
}

}  // namespace

void WriteBmp(TStream& stream, const Dib& dib, const BmpResolution& resolution) {
  // Pixels of a file cut short under its map read as zeros: they are not the picture.
  if (!dib.Intact()) RaiseReadError();
  const DibFormat& format = dib.Format();
  const bool masks =
      (format.bits == 16 && !Rgb555(format)) || (format.bits == 32 && format.bitfields);
  std::vector<RGBQUAD> table;
  uint32_t colours_used = 0;
  if (format.Indexed()) {
    const size_t full = size_t{1} << format.bits;
    table.assign(format.colours.begin(),
                 format.colours.begin() + std::min(format.colours.size(), full));
    if (table.empty()) {
      // No table at all would mean a full one to readers; an all-black one shows the same.
      table.resize(full);
    } else if (table.size() < full) {
      colours_used = static_cast<uint32_t>(table.size());
    }
  }

  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + (masks ? 12 : 0) +
                          static_cast<uint32_t>(table.size()) * 4;
  const int64_t image_size = dib.ByteSize();
  std::vector<uint8_t> head(offset, 0);
  uint8_t* p = head.data();
  p[0] = 'B';
  p[1] = 'M';
  StoreLe32(p + 2, SizeField(offset + image_size));
  StoreLe32(p + 10, offset);
  p += kFileHeaderSize;
  StoreLe32(p, kInfoHeaderSize);
  StoreLe32(p + 4, static_cast<uint32_t>(dib.Width()));
  StoreLe32(p + 8, static_cast<uint32_t>(dib.Height()));
  StoreLe16(p + 12, 1);
  StoreLe16(p + 14, static_cast<uint16_t>(format.bits));
  StoreLe32(p + 16, masks ? BI_BITFIELDS : BI_RGB);
  StoreLe32(p + 20, SizeField(image_size));
  StoreLe32(p + 24, static_cast<uint32_t>(resolution.x_pels_per_metre));
  StoreLe32(p + 28, static_cast<uint32_t>(resolution.y_pels_per_metre));
  StoreLe32(p + 32, colours_used);
  p += kInfoHeaderSize;
  if (masks) {
    StoreLe32(p, format.red_mask);
    StoreLe32(p + 4, format.green_mask);
    StoreLe32(p + 8, format.blue_mask);
    p += 12;
  }
  for (const RGBQUAD& entry : table) {
    p[0] = entry.rgbBlue;
    p[1] = entry.rgbGreen;
    p[2] = entry.rgbRed;
    p += 4;
  }
  stream.WriteBuffer(head.data(), offset);
  try {
    WriteRows(stream, dib);
  } catch (const EWriteError&) {
    // A write straight from a map fails when the file was cut short under it meanwhile.
    if (!dib.CheckIntact()) RaiseReadError();
    throw;
  }
  // Rows copied out of a map read zeros where the file was cut short meanwhile.
  if (!dib.Intact()) RaiseReadError();
}

}  // namespace platform
