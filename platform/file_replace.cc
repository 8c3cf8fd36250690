#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "platform/exception.h"

namespace platform {

namespace {

// The file that a save to path really replaces: the end of a chain of links.
std::string ReplacementTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file of the replace in progress, for the signal handler: it may read only
// what is set before the flag, and may call only async-signal-safe functions.
char pending_temp[NAME_MAX + 1];
volatile sig_atomic_t pending_folder = -1;
volatile sig_atomic_t temp_is_pending = 0;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the temporary file, then dies of the signal as it would have without us, so that
// the exit status still tells which signal ended the run.
void RemoveTempAndDie(int signal_number) {
  const int saved_errno = errno;
  if (temp_is_pending) ::unlinkat(pending_folder, pending_temp, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Blocked while the handler runs; delivered with the default action once it returns.
  ::raise(signal_number);
  errno = saved_errno;
}

// Creates a new file, readable and writable by its owner only, named by the pattern with its
// last six characters made unique in the folder; -1 with errno set when it cannot.
int CreateUniqueFile(int folder, std::string& pattern) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                   (static_cast<uint64_t>(::getpid()) << 40);
  const size_t tail = pattern.size() - 6;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (size_t i = tail; i < pattern.size(); ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      pattern[i] = kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    const int fd = ::openat(folder, pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A folder opened only to name files in it: the temporary file, the check and the rename
// go by name relative to it, so a path near the system's length limit still works.
class FolderHandle {
 public:
  explicit FolderHandle(const std::string& path)
      : fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int Get() const { return fd_; }

 private:
  int fd_;
};

FileIdentity IdentityOfStat(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// While it lives, an interrupt, termination or hang-up removes the temporary file before
// the process dies. Signals the process ignores stay ignored (nohup keeps working).
class TempFileGuard {
 public:
  TempFileGuard() {
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    ::sigemptyset(&action.sa_mask);
    for (const int signal_number : kCleanedSignals)
      ::sigaddset(&action.sa_mask, signal_number);
    for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
      ::sigaction(kCleanedSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(kCleanedSignals[i], &action, nullptr);
      installed_[i] = true;
    }
  }

  ~TempFileGuard() {
    temp_is_pending = 0;
    for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
      if (installed_[i]) ::sigaction(kCleanedSignals[i], &previous_[i], nullptr);
    }
  }

  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  // Makes the temporary file in the folder from the pattern, whose last six characters are
  // replaced, and records it; a signal that comes in between waits until it is recorded, so
  // no window leaves the file behind.
  int MakeTemp(int folder, std::string& pattern) {
    sigset_t blocked;
    sigset_t previous_mask;
    ::sigemptyset(&blocked);
    for (const int signal_number : kCleanedSignals)
      ::sigaddset(&blocked, signal_number);
    ::sigprocmask(SIG_BLOCK, &blocked, &previous_mask);
    const int fd = CreateUniqueFile(folder, pattern);
    const int saved_errno = errno;
    // The system makes no name longer than NAME_MAX; the test only keeps the copy in bounds.
    if (fd >= 0 && pattern.size() < sizeof pending_temp) {
      std::memcpy(pending_temp, pattern.c_str(), pattern.size() + 1);
      pending_folder = folder;
      temp_is_pending = 1;
    }
    ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    errno = saved_errno;
    return fd;
  }

  // Once the file is renamed or removed, a signal has nothing left to clean up.
  void Release() { temp_is_pending = 0; }

 private:
  struct sigaction previous_[std::size(kCleanedSignals)]{};
  bool installed_[std::size(kCleanedSignals)] = {};
};

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileIdentity IdentityOf(const TFileStream& stream) {
  struct stat info;
  if (::fstat(stream.Handle(), &info) != 0) RaiseOpenError(stream.Path(), errno);
  return IdentityOfStat(info);
}

bool FileExists(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  RaiseOpenError(path, errno);
}

void ReplaceFile(const std::string& path, const std::function<void(TStream&)>& write,
                 const std::optional<FileIdentity>& expected) {
  const std::string target = ReplacementTarget(path);
  const std::string folder_path = FolderOf(target);
  const std::string name = BaseNameOf(target);
  const FolderHandle folder(folder_path);
  if (folder.Get() < 0) RaiseCreateError(path, errno);

  TempFileGuard guard;
  std::string temp = "." + name + ".trim-XXXXXX";
  int fd = guard.MakeTemp(folder.Get(), temp);
  if (fd < 0 && errno == ENAMETOOLONG) {
    // The name leaves no room for ours: the folder's own temporary name, still hidden.
    temp = ".trim-XXXXXX";
    fd = guard.MakeTemp(folder.Get(), temp);
  }
  if (fd < 0) RaiseCreateError(path, errno);

  try {
    TFileStream stream(fd, folder_path + "/" + temp);
    stream.SetWriteBehind(true);
    struct stat original;
    if (::fstatat(folder.Get(), name.c_str(), &original, 0) == 0) {
      if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
        // Only the owner's own group or root may keep another owner; the mode still holds.
      }
      ::fchmod(fd, original.st_mode & 07777);
    } else {
      ::fchmod(fd, NewFileMode());
    }
    write(stream);
    stream.Commit();
    if (expected) {
      struct stat now;
      if (::fstatat(folder.Get(), name.c_str(), &now, 0) != 0 || IdentityOfStat(now) != *expected)
        RaiseCreateError(path, "The file changed since it was read");
    }
    if (::renameat(folder.Get(), temp.c_str(), folder.Get(), name.c_str()) != 0)
      RaiseCreateError(path, errno);
    guard.Release();
  } catch (...) {
    ::unlinkat(folder.Get(), temp.c_str(), 0);
    guard.Release();
    throw;
  }
}

}  // namespace platform
