/*
 * Runs programs for the tests: RunProgram and RunTrim fork, collect the child's standard output
 * and error through pipes and wait for it, while BackgroundTrim keeps a child running and tracks
 * its pid with an ended_ flag, so the child is reaped once and never signalled after that. The
 * rest reads and writes files and folders, builds the expected error lines and gives each test a
 * fresh temporary folder.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace tests {

namespace {

namespace fs = std::filesystem;

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, buffer + got);
  return text;
}

// In the child of a fork, just before it runs a program: the signal actions and mask that
// a shell would give it, whatever the test process had.
void ResetSignalsForChild() {
  // Ignored signals stay ignored across exec and the signal mask is kept, so without this reset
  // the program would inherit whatever the test process had set.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
    std::signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, std::optional<rlim_t> file_size_limit) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  // The argument array is built before the fork, so the child only redirects, limits and execs.
  std::vector<char*> pointers;
  for (const std::string& argument : argv)
    pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // After dup2 only descriptors 1 and 2 stay open in the child; the parent closes its write ends
    // too, so each ReadAll sees end of file once the child exits.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    // Set in the child, so the limit binds the program and not the test process.
    if (file_size_limit) {
      const rlimit limit{*file_size_limit, *file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ResetSignalsForChild();
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult result;
  result.out = ReadAll(out_pipe[0]);
  result.err = ReadAll(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  // When fork failed, child is -1 and nothing is awaited; then, and when a signal ends the
  // program, status keeps its -1. A failed exec exits with 127.
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  }
  return result;
}

RunResult RunTrim(const std::vector<std::string>& arguments,
                  std::optional<rlim_t> file_size_limit) {
  std::vector<std::string> argv{TRIM_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const RunResult result = RunProgram(argv, file_size_limit);
  // Whatever happens, the program never writes to standard output.
  EXPECT_EQ(result.out, "");
  return result;
}

BackgroundTrim::BackgroundTrim(const std::string& path, const std::string& error_file) {
  // When fork fails, pid_ stays negative and every method below does nothing; Wait then returns 0.
  pid_ = ::fork();
  if (pid_ == 0) {
    ResetSignalsForChild();
    if (!error_file.empty()) {
      const int fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // dup2 does not copy O_CLOEXEC, so standard error survives the exec while the opened
      // descriptor closes; a file that cannot be opened ends the child with 127.
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(127);
    }
    ::execl(TRIM_BINARY, TRIM_BINARY, path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

BackgroundTrim::~BackgroundTrim() {
  if (Running()) {
    Signal(SIGKILL);
    Wait();
  }
}

bool BackgroundTrim::Running() {
  // A non-blocking poll that reaps the child once it has ended and keeps its status in status_.
  if (pid_ > 0 && !ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return pid_ > 0 && !ended_;
}

void BackgroundTrim::Signal(int signal_number) {
  if (pid_ > 0 && !ended_) ::kill(pid_, signal_number);
}

int BackgroundTrim::Wait() {
  // Once the child is reaped, later calls return the stored status without waiting again.
  if (pid_ > 0 && !ended_ && ::waitpid(pid_, &status_, 0) == pid_) ended_ = true;
  return status_;
}

std::string TrimReport(const std::string& path, const std::string& error) {
  std::string line = "trim: " + path;
  line += ": ";
  line += error;
  line += '\n';
  return line;
}

std::string ChangedReport(const std::string& path) {
  std::string error = "EFCreateError: Cannot create file \"" + path;
  error += "\". The file changed since it was read";
  return TrimReport(path, error);
}

bool IsTempName(const std::string& name) {
  // Needs a leading dot and "trim-" anywhere in the name: ".x-trim-1" matches, "trim-1" does not.
  return name.starts_with(".") && name.find("trim-") != std::string::npos;
}

bool WaitForTempFile(BackgroundTrim& trim, const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Polls every 200 microseconds for up to 120 seconds; after a temporary name shows, the running
  // check is made again, so a program that ended meanwhile gives false.
  while (trim.Running() && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : FolderEntries(folder)) {
      if (IsTempName(name)) return trim.Running();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

void SetOldModificationTime(const std::string& path) {
  const timespec times[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t ModificationTime(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : 0;
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> FolderEntries(const fs::path& folder) {
  std::set<std::string> names;
  // Only the final name of each entry is kept; . and .. are never listed.
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename());
  return names;
}

fs::path TemporaryFolderTest::ParentFolder() const {
  return fs::temp_directory_path();
}

void TemporaryFolderTest::SetUp() {
  std::string pattern = (ParentFolder() / "trim-e2e-XXXXXX").string();
  // mkdtemp replaces the Xs in the string's own buffer, so pattern then holds the path of the
  // folder it made.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
}

void TemporaryFolderTest::TearDown() {
  std::error_code ignored;
  // A test may leave its folder without write or search bits for the owner; they are restored
  // first so remove_all can delete the contents, and errors go to ignored rather than throwing.
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(folder_, ignored);
}

}  // namespace tests
