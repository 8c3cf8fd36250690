// Wall-clock timing of in-process work and of child processes, and the median of runs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);

// Milliseconds of each of `runs` calls of work, in order.
template <typename Work>
std::vector<double> TimeRuns(int runs, Work&& work) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  return times;
}

template <typename Work>
double MedianMs(int runs, Work&& work) {
  return Median(TimeRuns(runs, work));
}

// The milliseconds of each work in each round, timed in turns: every round runs each work
// once, so a slow spell of the machine falls on all of them alike instead of on one; odd
// rounds run them in reverse order. At least `runs` rounds; quick works get more, until the
// rounds have timed min_seconds of work in all or made max_runs rounds.
// times[i][round] is work i's time in that round.
struct TurnWork {
  std::function<void()> work;
  std::function<void()> prepare;  // run untimed just before the work, when set
};
std::vector<std::vector<double>> InterleavedRuns(int runs, const std::vector<TurnWork>& works,
                                                 double min_seconds = 0, int max_runs = 0);

// The median over the rounds of a[round] / b[round]: a comparison of two works timed in turns,
// each round's pair measured under the same conditions. 0 when there is none.
double PairedRatio(const std::vector<double>& a, const std::vector<double>& b);

struct ChildRun {
  double ms = 0;           // from fork to the end of wait4
  double peak_rss_mb = 0;  // the child's largest resident set (ru_maxrss), in MiB
  bool succeeded = false;  // exited with status 0
  std::string failure;     // how it ended otherwise
};

// Runs the program at argv[0] with the arguments, waits for it and reports its time and
// peak resident memory. Its standard output and error are the bench's own.
ChildRun RunChild(const std::vector<std::string>& argv);

// Starts the small process that starts the children of RunChild from then on; call it first
// thing, while the benchmark holds little memory. A child's peak resident set counts the pages
// it holds between the fork and the exec, which a fork of a process holding many images would
// copy; a fork of the launcher copies almost none.
void StartChildLauncher();

}  // namespace bench
