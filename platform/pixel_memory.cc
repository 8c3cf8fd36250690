#include "platform/pixel_memory.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

constexpr size_t kHugePageSize = size_t{2} << 20;
constexpr size_t kPageSize = 4096;

// The mapped blocks alive, for the bus-error handler. A read of a page that another program
// cut from the file raises SIGBUS; the handler puts a zero page there and marks the block,
// so the load ends in an error instead of killing the process.
struct GuardSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};

std::array<GuardSlot, 16> guard_slots;
struct sigaction previous_bus_action;
bool bus_handler_installed = false;

void OnBusError(int signal_number, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  // si_code > 0: the kernel's, for a faulting access; otherwise sent by a program.
  if (info->si_code > 0) {
    for (GuardSlot& slot : guard_slots) {
      if (address < slot.begin.load(std::memory_order_relaxed) ||
          address >= slot.end.load(std::memory_order_relaxed)) {
        continue;
      }
      void* page = reinterpret_cast<void*>(address & ~uintptr_t{kPageSize - 1});
      if (::mmap(page, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                 -1, 0) != MAP_FAILED) {
        slot.damaged.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }
  // Not ours: the disposition from before handles it, when the access faults again or now.
  ::sigaction(SIGBUS, &previous_bus_action, nullptr);
  if (info->si_code <= 0) {
    if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0 &&
        previous_bus_action.sa_sigaction != nullptr) {
      previous_bus_action.sa_sigaction(signal_number, info, context);
    } else {
      ::raise(signal_number);
    }
  }
}

// A free slot recording [begin, end), or -1.
int ClaimGuardSlot(uintptr_t begin, uintptr_t end) {
  if (!bus_handler_installed) {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous_bus_action) != 0) return -1;
    bus_handler_installed = true;
  }
  for (size_t i = 0; i < guard_slots.size(); ++i) {
    GuardSlot& slot = guard_slots[i];
    if (slot.end.load(std::memory_order_relaxed) != 0) continue;
    slot.damaged.store(false, std::memory_order_relaxed);
    slot.begin.store(begin, std::memory_order_relaxed);
    slot.end.store(end, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return static_cast<int>(i);
  }
  return -1;
}

void ReleaseGuardSlot(int index) {
  GuardSlot& slot = guard_slots[static_cast<size_t>(index)];
  slot.end.store(0, std::memory_order_relaxed);
  slot.begin.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

void FreeDeleter::operator()(void* memory) const {
  std::free(memory);
}

std::unique_ptr<uint8_t, FreeDeleter> AllocateZeroedPixels(size_t size) {
  std::unique_ptr<uint8_t, FreeDeleter> memory(
      static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
  if (memory && size >= 2 * kHugePageSize) {
    // Only whole pages inside the block; an advice the kernel refuses changes nothing.
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(memory.get()) + kPageSize - 1) & ~uintptr_t{kPageSize - 1};
    const uintptr_t end =
        (reinterpret_cast<uintptr_t>(memory.get()) + size) & ~uintptr_t{kPageSize - 1};
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return memory;
}

PixelBlock::~PixelBlock() {
  Release();
}

PixelBlock::PixelBlock(PixelBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      map_base_(std::exchange(other.map_base_, nullptr)),
      map_length_(std::exchange(other.map_length_, 0)),
      guard_slot_(std::exchange(other.guard_slot_, -1)) {}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    map_base_ = std::exchange(other.map_base_, nullptr);
    map_length_ = std::exchange(other.map_length_, 0);
    guard_slot_ = std::exchange(other.guard_slot_, -1);
  }
  return *this;
}

void PixelBlock::Release() {
  if (map_length_ != 0) {
    ::munmap(map_base_, map_length_);
    ReleaseGuardSlot(guard_slot_);
  } else {
    FreeDeleter()(data_);
  }
  data_ = nullptr;
  map_base_ = nullptr;
  map_length_ = 0;
  guard_slot_ = -1;
}

PixelBlock PixelBlock::Allocate(size_t size) {
  PixelBlock block;
  block.data_ = AllocateZeroedPixels(size).release();
  return block;
}

PixelBlock PixelBlock::MapFile(int fd, int64_t offset, size_t size) {
  PixelBlock block;
  if (offset < 0 || size == 0) return block;
  const int64_t start = offset / static_cast<int64_t>(kPageSize) * kPageSize;
  const size_t length = size + static_cast<size_t>(offset - start);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, start);
  if (base == MAP_FAILED) return block;
  const auto begin = reinterpret_cast<uintptr_t>(base);
  const int slot = ClaimGuardSlot(begin, begin + length);
  if (slot < 0) {
    ::munmap(base, length);
    return block;
  }
  // The pages are brought in for reading, as MAP_POPULATE would on a read-only map: a
  // writable private map populated for writing would copy every page. Writes later copy
  // only the pages they touch. Without the advice the pages come in as they are read.
  ::madvise(base, length, MADV_POPULATE_READ);
  block.data_ = static_cast<uint8_t*>(base) + (offset - start);
  block.map_base_ = base;
  block.map_length_ = length;
  block.guard_slot_ = slot;
  return block;
}

bool PixelBlock::Intact() const {
  return map_length_ == 0 ||
         !guard_slots[static_cast<size_t>(guard_slot_)].damaged.load(std::memory_order_relaxed);
}

bool PixelBlock::CheckIntact() const {
  const auto* base = static_cast<const volatile uint8_t*>(map_base_);
  for (size_t offset = 0; offset < map_length_; offset += kPageSize)
    static_cast<void>(base[offset]);
  return Intact();
}

}  // namespace platform
