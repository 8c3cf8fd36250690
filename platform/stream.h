// Byte streams: the abstract TStream, a buffered file stream and a memory stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pixel_memory.h"

namespace platform {

enum class SeekOrigin { kBeginning, kCurrent, kEnd };

// Bytes for a gathered write.
struct ConstBuffer {
  const void* data;
  int64_t size;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes and returns how many the stream delivered (0 at its end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes and returns how many were taken; a failing device raises EWriteError.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position and returns the new one; positions past the end are allowed.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;

  int64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::kBeginning); }

  // Reads exactly count bytes or raises EReadError.
  void ReadBuffer(void* buffer, int64_t count);
  // Writes all count bytes or raises EWriteError.
  void WriteBuffer(const void* buffer, int64_t count);

  // The next count bytes in a block of their own (raises EOutOfMemory when no memory can be
  // had), or an empty block when fewer are left.
  virtual PixelBlock ReadBlock(int64_t count);
  // Writes the buffers one after the other, all of them or raises EWriteError.
  virtual void WriteBuffers(std::span<const ConstBuffer> buffers);
};

// A file read or written through a buffer, so that small fields cost no system call.
class TFileStream final : public TStream {
 public:
  enum class Mode {
    kOpenRead,  // an existing file, for reading
    kCreate,    // a file created anew (an existing one is truncated)
  };

  TFileStream(const std::string& path, Mode mode);
  // Takes over an open descriptor (for example a fresh temporary file) for writing.
  TFileStream(int fd, std::string path);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override;

  // Writes out what the buffer holds; raises EWriteError when the device refuses.
  void Flush();
  // Large blocks of a regular file come as a private map of the file: no copy is made.
  PixelBlock ReadBlock(int64_t count) override;
  void WriteBuffers(std::span<const ConstBuffer> buffers) override;

  // Flushes, forces the data to the disk and closes the descriptor; raises on failure.
  void Commit();
  // Hands written data to the disk in steps while writing goes on, so that Commit has little
  // left to wait for.
  void SetWriteBehind(bool value) { write_behind_ = value; }
  const std::string& Path() const { return path_; }
  // The open descriptor, for asking the system about the file itself.
  int Handle() const { return fd_; }

 private:
  void FlushWrites();
  void WriteThrough(const uint8_t* data, int64_t count);
  void DropReadAhead();
  void WroteThrough(int64_t count);

  static constexpr int64_t kBufferSize = 64 * 1024;
  static constexpr int64_t kMapThreshold = 1 << 20;
  static constexpr int64_t kWriteBehindStep = 8 << 20;
  int fd_ = -1;
  std::string path_;
  std::vector<uint8_t> buffer_;
  int64_t file_position_ = 0;  // where the descriptor stands
  int64_t read_begin_ = 0;     // unread bytes of buffer_ are [read_begin_, read_end_)
  int64_t read_end_ = 0;
  int64_t write_count_ = 0;  // bytes waiting in buffer_ to be written
  bool write_behind_ = false;
  int64_t handed_to_disk_ = 0;  // file bytes before this were given to write-behind
};

// A stream over a growable block of memory.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  void Clear();

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace platform
