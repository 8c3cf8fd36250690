/*
 * Times in-process work in alternating rounds and compares two works by the median of their
 * per-round ratios. It also runs child programs, either by forking them directly or through a
 * launcher process reached over a Unix socket pair. StartChildLauncher forks the launcher once.
 * From then on RunChild sends each argument list over the socket, and the launcher forks and waits
 * with ForkAndWait, then writes back the time, the peak memory, the success flag and the failure
 * text. The global launcher's destructor closes the socket, which makes the launcher exit, and
 * then reaps it.
 */
#include "bench/timing.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bench {

// The vector is taken by value, so sorting leaves the caller's data alone; for 3, 1, 4, 2 the
// sorted middle pair 2 and 3 gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
}

std::vector<std::vector<double>> InterleavedRuns(int runs, const std::vector<TurnWork>& works,
                                                 double min_seconds, int max_runs) {
  std::vector<std::vector<double>> times(works.size());
  double timed_ms = 0;
  // The first `runs` rounds always happen, and later rounds happen only while fewer than max_runs
  // were made and under min_seconds of work was timed; the default max_runs of 0 therefore stops
  // at `runs`. With runs 5, min_seconds 2, max_runs 50 and 100 ms per round, the loop makes 20
  // rounds.
  for (int round = 0; round < runs || (round < max_runs && timed_ms < 1000 * min_seconds);
       ++round) {
    // Every other round runs the works in reverse order, so that none always goes first
    // (after another's memory was freed, say) or last.
    for (size_t k = 0; k < works.size(); ++k) {
      const size_t i = round % 2 == 0 ? k : works.size() - 1 - k;
      // prepare runs outside the timed call, and its time does not count toward min_seconds.
      if (works[i].prepare) works[i].prepare();
      times[i].push_back(TimeRuns(1, works[i].work).front());
      timed_ms += times[i].back();
    }
  }
  return times;
}

// Pairs past the end of the shorter vector, and pairs whose b time is not positive, are skipped.
double PairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  return Median(std::move(ratios));
}

namespace {

ChildRun ForkAndWait(const std::vector<std::string>& argv) {
  ChildRun result;
  // Built before the fork: the child only calls execv and _exit.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // The time includes the fork, the exec and the whole wait.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.failure = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ::execv(args[0], args.data());
    // Reached only when execv fails, and the parent then reports it as exit status 127; _exit runs
    // none of the inherited atexit handlers and flushes no inherited stdio buffers.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited;
  // wait4 is retried when a signal interrupts it, so the child is still reaped.
  do {
    waited = ::wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const auto stop = std::chrono::steady_clock::now();
  result.ms = std::chrono::duration<double, std::milli>(stop - start).count();
  if (waited < 0) {
    result.failure = std::string("wait4: ") + std::strerror(errno);
    return result;
  }
  // ru_maxrss is in KiB on Linux.
  result.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.succeeded = true;
  } else if (WIFEXITED(status)) {
    result.failure = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    result.failure = "signal " + std::to_string(WTERMSIG(status));
  } else {
    result.failure = "ended abnormally";
  }
  return result;
}

// Loops over short reads; end of file before size bytes counts as a failure, just like an error.
bool ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// send with MSG_NOSIGNAL: a launcher that is gone makes a failed write, not a SIGPIPE.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// The framing is a 32-bit length in the host's byte order followed by the bytes, and ReadText
// reads the same framing back.
bool WriteText(int fd, const std::string& text) {
  const auto size = static_cast<uint32_t>(text.size());
  return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), size);
}

bool ReadText(int fd, std::string& text) {
  uint32_t size = 0;
  if (!ReadAll(fd, &size, sizeof size)) return false;
  text.resize(size);
  return ReadAll(fd, text.data(), size);
}

// The benchmark's end of the socket to the launcher: argument lists out, results in.
struct Launcher {
  // pid stays -1 when no launcher runs, and then RunChild forks each child itself.
  pid_t pid = -1;
  int socket = -1;

  ~Launcher() {
    if (pid < 0) return;
    // The end of the requests ends the launcher.
    ::close(socket);
    ::waitpid(pid, nullptr, 0);
  }
};

Launcher launcher;

// Serves requests until the benchmark closes its end.
[[noreturn]] void ServeLaunches(int socket) {
  for (;;) {
    uint32_t count = 0;
    // The launcher exits quietly once the benchmark closes its end, even partway through a
    // request. The replies below are written in the order RunChild reads them.
    if (!ReadAll(socket, &count, sizeof count)) _exit(0);
    std::vector<std::string> argv(count);
    for (std::string& arg : argv) {
      if (!ReadText(socket, arg)) _exit(0);
    }
    const ChildRun run = ForkAndWait(argv);
    const uint8_t succeeded = run.succeeded ? 1 : 0;
    if (!WriteAll(socket, &run.ms, sizeof run.ms) ||
        !WriteAll(socket, &run.peak_rss_mb, sizeof run.peak_rss_mb) ||
        !WriteAll(socket, &succeeded, sizeof succeeded) || !WriteText(socket, run.failure)) {
      _exit(1);
    }
  }
}

}  // namespace

void StartChildLauncher() {
  int ends[2];
  // SOCK_CLOEXEC keeps both ends out of every program that execv starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    ServeLaunches(ends[1]);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return;
  }
  launcher.pid = pid;
  launcher.socket = ends[0];
}

ChildRun RunChild(const std::vector<std::string>& argv) {
  if (launcher.pid < 0) return ForkAndWait(argv);
  ChildRun result;
  const auto count = static_cast<uint32_t>(argv.size());
  bool sent = WriteAll(launcher.socket, &count, sizeof count);
  for (const std::string& arg : argv)
    sent = sent && WriteText(launcher.socket, arg);
  uint8_t succeeded = 0;
  // Any failed write or read, such as one to a launcher that has exited, gives an unsucceeded run
  // with this failure text.
  if (!sent || !ReadAll(launcher.socket, &result.ms, sizeof result.ms) ||
      !ReadAll(launcher.socket, &result.peak_rss_mb, sizeof result.peak_rss_mb) ||
      !ReadAll(launcher.socket, &succeeded, sizeof succeeded) ||
      !ReadText(launcher.socket, result.failure)) {
    result.failure = "the child launcher is gone";
    return result;
  }
  result.succeeded = succeeded != 0;
  return result;
}

}  // namespace bench
