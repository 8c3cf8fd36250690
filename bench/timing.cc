#include "bench/timing.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bench {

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
  for (int round = 0; round < runs || (round < max_runs && timed_ms < 1000 * min_seconds);
       ++round) {
    // Every other round runs the works in reverse order, so that none always goes first
    // (after another's memory was freed, say) or last.
    for (size_t k = 0; k < works.size(); ++k) {
      const size_t i = round % 2 == 0 ? k : works.size() - 1 - k;
      if (works[i].prepare) works[i].prepare();
      times[i].push_back(TimeRuns(1, works[i].work).front());
      timed_ms += times[i].back();
    }
  }
  return times;
}

double PairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  return Median(std::move(ratios));
}

ChildRun RunChild(const std::vector<std::string>& argv) {
  ChildRun result;
  // Built before the fork: the child only calls execv and _exit.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.failure = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ::execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited;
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

}  // namespace bench
