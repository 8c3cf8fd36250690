// Memory for pixel planes: zeroed allocations, and private maps of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct FreeDeleter {
  void operator()(void* memory) const;
};

// size zeroed bytes (at least one), or null when the system has no room. Large planes ask
// for huge pages: a fresh plane is written in full, and faulting it in 4 KiB pages costs
// more than the copy itself. Pages are still committed only as they are first written.
std::unique_ptr<uint8_t, FreeDeleter> AllocateZeroedPixels(size_t size);

// The memory of a pixel plane: allocated, or a private copy-on-write map of part of a file,
// so that a large uncompressed picture is loaded without a copy. Writes to a mapped block go
// to pages of the process's own; the file never changes.
class PixelBlock {
 public:
  PixelBlock() = default;
  ~PixelBlock();
  PixelBlock(PixelBlock&& other) noexcept;
  PixelBlock& operator=(PixelBlock&& other) noexcept;
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;

  // size zeroed bytes; empty when the system has no room.
  static PixelBlock Allocate(size_t size);
  // size bytes of the open regular file fd from offset on, which must lie inside the file;
  // empty when they cannot be mapped.
  static PixelBlock MapFile(int fd, int64_t offset, size_t size);

  uint8_t* Data() const { return data_; }
  bool Empty() const { return data_ == nullptr; }
  bool Mapped() const { return map_length_ != 0; }
  // False once pages of a mapped file vanished under the map because another program cut
  // the file short: reads there gave zeros instead of a crash, and the pixels are not the
  // file's.
  bool Intact() const;
  // Intact(), after reading a byte of every mapped page: a system call that copies out of a
  // page cut from the file fails (EFAULT) where a read would fault, so only a read finds it.
  bool CheckIntact() const;

 private:
  void Release();

  uint8_t* data_ = nullptr;
  void* map_base_ = nullptr;
  size_t map_length_ = 0;
  int guard_slot_ = -1;
};

}  // namespace platform
