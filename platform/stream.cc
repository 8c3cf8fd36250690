/*
 * Implements the byte streams. TStream's exact-count helpers are built on the virtual Read and
 * Write. TFileStream uses one 64 KiB buffer for both read-ahead and pending writes. TMemoryStream
 * works over a vector. In the file stream, file_position_ tracks the descriptor, and the logical
 * position subtracts unread read-ahead and adds pending writes. Reads flush pending writes first
 * and writes drop read-ahead first, so the buffer never holds both at once. Large reads and writes
 * skip the buffer, and large blocks of a regular file are mapped instead of copied.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/exception.h"

namespace platform {

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) RaiseReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) RaiseWriteError(ENOSPC);
}

PixelBlock TStream::ReadBlock(int64_t count) {
  if (count <= 0) return PixelBlock{};
  PixelBlock block = PixelBlock::Allocate(static_cast<size_t>(count));
  if (block.Empty()) RaiseOutOfMemory();
  // On a short read the partly filled block is released and an empty one is returned, but the
  // position has still moved past the bytes that were read.
  if (Read(block.Data(), count) != count) return PixelBlock{};
  return block;
}

void TStream::WriteBuffers(std::span<const ConstBuffer> buffers) {
  for (const ConstBuffer& buffer : buffers)
    WriteBuffer(buffer.data, buffer.size);
}

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
  if (mode == Mode::kOpenRead) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) RaiseOpenError(path, errno);
  } else {
    // An existing file is emptied by O_TRUNC, and mode 0666 is narrowed by the process umask.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) RaiseCreateError(path, errno);
  }
  // Read and Write index buffer_ up to kBufferSize without checking its size, so both constructors
  // must size it.
  buffer_.resize(kBufferSize);
}

TFileStream::TFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  buffer_.resize(kBufferSize);
}

TFileStream::~TFileStream() {
  // Commit sets fd_ to -1, so a committed stream has nothing left to flush or close.
  if (fd_ < 0) return;
  try {
    FlushWrites();
  } catch (const Exception&) {
    // A destructor cannot report; callers that care use Commit().
  }
  ::close(fd_);
}

void TFileStream::FlushWrites() {
  const int64_t count = write_count_;
  // The count is cleared before writing, so if WriteThrough raises, the destructor's flush finds
  // nothing and does not write the same bytes again.
  write_count_ = 0;
  WriteThrough(buffer_.data(), count);
}

void TFileStream::WriteThrough(const uint8_t* data, int64_t count) {
  // write may take fewer bytes than asked, so this loops. EINTR is retried, and a zero count is
  // raised as ENOSPC instead of looping forever.
  while (count > 0) {
    const ssize_t written = ::write(fd_, data, static_cast<size_t>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseWriteError(errno);
    }
    if (written == 0) RaiseWriteError(ENOSPC);
    data += written;
    count -= written;
    WroteThrough(written);
  }
}

void TFileStream::WroteThrough(int64_t count) {
  file_position_ += count;
  if (!write_behind_) return;
  // A backward seek can leave the descriptor before handed_to_disk_, so the mark is pulled back to
  // keep the range nonnegative.
  handed_to_disk_ = std::min(handed_to_disk_, file_position_);
  // kWriteBehindStep is 8 MiB, so a writeback starts once 8 MiB have been written past the mark.
  if (file_position_ - handed_to_disk_ < kWriteBehindStep) return;
  // Only starts the writing; errors show in Commit's fsync.
  ::sync_file_range(fd_, handed_to_disk_, file_position_ - handed_to_disk_, SYNC_FILE_RANGE_WRITE);
  handed_to_disk_ = file_position_;
}

void TFileStream::WriteBuffers(std::span<const ConstBuffer> buffers) {
  // The descriptor must stand at the logical position before writev writes there.
  DropReadAhead();
  FlushWrites();
  // At most 1024 vectors go into each batch, so longer lists take several passes of the outer
  // loop, and sizes of zero or less are skipped.
  std::array<iovec, 1024> vectors;
  size_t next = 0;
  while (next < buffers.size()) {
    size_t count = 0;
    for (; next < buffers.size() && count < vectors.size(); ++next) {
      if (buffers[next].size <= 0) continue;
      vectors[count++] =
          iovec{const_cast<void*>(buffers[next].data), static_cast<size_t>(buffers[next].size)};
    }
    size_t first = 0;
    while (first < count) {
      const ssize_t written =
          ::writev(fd_, vectors.data() + first, static_cast<int>(count - first));
      if (written < 0) {
        if (errno == EINTR) continue;
        RaiseWriteError(errno);
      }
      if (written == 0) RaiseWriteError(ENOSPC);
      WroteThrough(written);
      // Past the buffers written whole, into the one written in part.
      auto left = static_cast<size_t>(written);
      // For example, with vectors of 10, 20 and 30 bytes and 25 written, the first vector is
      // passed (15 left), and the second is cut down to its last 5 bytes.
      while (first < count && left >= vectors[first].iov_len) {
        left -= vectors[first].iov_len;
        ++first;
      }
      if (first < count) {
        vectors[first].iov_base = static_cast<uint8_t*>(vectors[first].iov_base) + left;
        vectors[first].iov_len -= left;
      }
    }
  }
}

PixelBlock TFileStream::ReadBlock(int64_t count) {
  // kMapThreshold is 1 MiB; smaller blocks are read and copied.
  if (count >= kMapThreshold) {
    const int64_t position = Seek(0, SeekOrigin::kCurrent);
    struct stat info;
    // Pending writes are not in the file yet, so a map is used only when none are waiting.
    // Comparing against st_size - count, rather than adding position + count, avoids overflow.
    if (write_count_ == 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) &&
        position <= info.st_size - count) {
      PixelBlock block = PixelBlock::MapFile(fd_, position, static_cast<size_t>(count));
      if (!block.Empty()) {
        // The map bypasses the buffer, so the position is moved past the block explicitly.
        Seek(position + count, SeekOrigin::kBeginning);
        return block;
      }
    }
  }
  return TStream::ReadBlock(count);
}

void TFileStream::Flush() {
  FlushWrites();
}

void TFileStream::Commit() {
  FlushWrites();
  // EINVAL and EROFS come from descriptors that cannot be synced, and they are not treated as
  // write failures.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) RaiseWriteError(errno);
  const int fd = fd_;
  // fd_ is cleared before close, so the destructor neither flushes nor closes again, even when
  // close raises.
  fd_ = -1;
  if (::close(fd) != 0) RaiseWriteError(errno);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Pending writes go out first, so the descriptor stands where reading must start.
  FlushWrites();
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  while (delivered < count) {
    if (read_begin_ == read_end_) {
      // Large reads bypass the buffer; small ones refill it.
      const int64_t wanted = count - delivered;
      // For example, with an empty buffer, 100 KiB wanted goes straight into the caller's memory.
      // With 10 KiB wanted, up to 64 KiB fill buffer_ and 10 KiB are copied out.
      uint8_t* target = wanted >= kBufferSize ? out + delivered : buffer_.data();
      const int64_t target_size = wanted >= kBufferSize ? wanted : kBufferSize;
      ssize_t got;
      do {
        got = ::read(fd_, target, static_cast<size_t>(target_size));
      } while (got < 0 && errno == EINTR);
      // End of file or an error ends the loop, and the caller sees a short count.
      if (got <= 0) break;
      file_position_ += got;
      if (target != buffer_.data()) {
        // After a direct read the buffer holds no read-ahead, and Seek's in-buffer check depends
        // on read_end_ being 0 then.
        read_begin_ = read_end_ = 0;
        delivered += got;
        continue;
      }
      read_begin_ = 0;
      read_end_ = got;
    }
    const int64_t take = std::min(count - delivered, read_end_ - read_begin_);
    std::memcpy(out + delivered, buffer_.data() + read_begin_, static_cast<size_t>(take));
    read_begin_ += take;
    delivered += take;
  }
  return delivered;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Unread read-ahead is dropped and the descriptor moved back to the logical position, so the
  // bytes land where the caller expects.
  DropReadAhead();
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (count >= kBufferSize) {
    // Large writes bypass the buffer, as large reads do.
    FlushWrites();
    WriteThrough(in, count);
    return count;
  }
  int64_t taken = 0;
  while (taken < count) {
    if (write_count_ == kBufferSize) FlushWrites();
    const int64_t take = std::min(count - taken, kBufferSize - write_count_);
    std::memcpy(buffer_.data() + write_count_, in + taken, static_cast<size_t>(take));
    write_count_ += take;
    taken += take;
  }
  return taken;
}

void TFileStream::DropReadAhead() {
  if (read_begin_ == read_end_) {
    read_begin_ = read_end_ = 0;
    return;
  }
  // For example, with the descriptor at 65536 and 1000 bytes unread, the logical position is
  // 64536.
  const int64_t logical = file_position_ - (read_end_ - read_begin_);
  read_begin_ = read_end_ = 0;
  const off_t moved = ::lseek(fd_, static_cast<off_t>(logical), SEEK_SET);
  if (moved >= 0) file_position_ = moved;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  // This works because the other methods keep at most one of read-ahead and pending writes
  // nonzero.
  const int64_t logical = file_position_ - (read_end_ - read_begin_) + write_count_;
  // A position query changes nothing, so Position() leaves the buffers untouched.
  if (origin == SeekOrigin::kCurrent && offset == 0) return logical;
  FlushWrites();
  int64_t target = offset;
  if (origin == SeekOrigin::kCurrent) target = logical + offset;
  if (origin == SeekOrigin::kEnd) target = Size() + offset;
  if (target < 0) target = 0;
  // A seek inside the read-ahead keeps the buffer.
  const int64_t buffer_start = file_position_ - read_end_;
  if (read_end_ > 0 && target >= buffer_start && target <= file_position_) {
    read_begin_ = target - buffer_start;
    return target;
  }
  read_begin_ = read_end_ = 0;
  const off_t moved = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
  if (moved < 0) return logical;
  file_position_ = moved;
  return file_position_;
}

int64_t TFileStream::Size() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return 0;
  // Pending writes may lie past the file's current end, so they count toward the size. A failed
  // fstat gives 0.
  const int64_t pending_end = file_position_ + write_count_;
  return std::max<int64_t>(info.st_size, pending_end);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // A position past the end, which Seek allows, reads nothing.
  if (count <= 0 || position_ >= size) return 0;
  const int64_t take = std::min(count, size - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(take));
  position_ += take;
  return take;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // Writing past the end grows the vector, and resize zero-fills any gap between the old end and
  // position_.
  if (end > Size()) bytes_.resize(static_cast<size_t>(end));
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t target = offset;
  if (origin == SeekOrigin::kCurrent) target = position_ + offset;
  if (origin == SeekOrigin::kEnd) target = Size() + offset;
  // Negative targets are clamped to 0.
  position_ = std::max<int64_t>(target, 0);
  return position_;
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

}  // namespace platform
