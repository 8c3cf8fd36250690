// The trim program on paths it cannot look at, on names and paths at the system's limits,
// and on files that another program changes while it works on them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/png_builder.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using tests::Bytes;
using tests::FileBytes;
using tests::FolderEntries;
using tests::RunResult;
using tests::WriteBytes;

// The one-pixel frame a trim takes off tests::FramedBmp.
constexpr int kSide = 12;

int WidthOf(const std::string& path) {
  platform::TBitmap bitmap;
  bitmap.LoadFromFile(path);
  return bitmap.Width();
}

std::string OpenErrorReport(const std::string& path, const std::string& reason) {
  std::string rest = "EFOpenError: Cannot open file \"" + path;
  rest += "\". ";
  rest += reason;
  return tests::TrimReport(path, rest);
}

class TrimPathsTest : public tests::TemporaryFolderTest {
 protected:
  // Runs trim on a file it trims, the path, and a file after it; the path's error must end
  // the run there, the first file trimmed and the last untouched.
  void ExpectRunEndsAt(const std::string& path, const std::string& report,
                       const std::vector<std::string>& prefix = {},
                       const fs::path& files_folder = {}) {
    const fs::path folder = files_folder.empty() ? folder_ : files_folder;
    const std::string first = (folder / "first.bmp").string();
    const std::string later = (folder / "later.bmp").string();
    WriteBytes(first, tests::FramedBmp(kSide, kSide));
    WriteBytes(later, tests::FramedBmp(kSide, kSide));
    const Bytes later_bytes = FileBytes(later);

    std::vector<std::string> argv = prefix;
    if (argv.empty()) argv.push_back(TRIM_BINARY);
    argv.insert(argv.end(), {first, path, later});
    const RunResult result = tests::RunProgram(argv);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, report);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(WidthOf(first), kSide - 2);
    EXPECT_EQ(FileBytes(later), later_bytes);
  }
};

// A path that may be there but cannot be looked at is an error, not a file to skip.
TEST_F(TrimPathsTest, PathsThatCannotBeLookedAtEndTheRun) {
  const std::string loop = PathOf("loop.bmp");
  fs::create_symlink("loop.bmp", loop);
  const std::string long_name = PathOf(std::string(NAME_MAX + 1, 'n') + ".bmp");
  std::string long_path = folder_.string();
  while (long_path.size() < PATH_MAX)
    long_path += "/folder";
  long_path += "/image.bmp";

  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } kCases[] = {
      {"loop of links", loop, "Too many levels of symbolic links"},
      {"name too long", long_name, "File name too long"},
      {"path too long", long_path, "File name too long"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRunEndsAt(c.path, OpenErrorReport(c.path, c.reason));
  }
}

// A file in a folder the user may not search. Root may search any folder, so as root the
// run is made as the user nobody, with a copy of the program that nobody may run.
TEST_F(TrimPathsTest, FolderThatMayNotBeSearchedEndsTheRun) {
  const bool as_root = ::geteuid() == 0;
  if (as_root && ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs setpriv (util-linux) to run as another user";
  constexpr uid_t kNobody = 65534;
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const fs::path mine = folder_ / "mine";
  fs::create_directory(mine);
  const fs::path locked = folder_ / "locked";
  fs::create_directory(locked);
  const std::string secret = (locked / "secret.bmp").string();
  WriteBytes(secret, tests::FramedBmp(kSide, kSide));

  std::vector<std::string> prefix;
  if (as_root) {
    const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534",
                                                "--regid=65534", "--clear-groups"};
    std::vector<std::string> probe = as_nobody;
    probe.insert(probe.end(), {"/usr/bin/test", "-x", folder_.string()});
    if (tests::RunProgram(probe).status != 0)
      GTEST_SKIP() << "the user nobody cannot search the folders above " << folder_;
    const fs::path program = folder_ / "trim";
    fs::copy_file(TRIM_BINARY, program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
    prefix = as_nobody;
    prefix.push_back(program.string());
  } else {
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  }
  // The files of the run belong to whoever runs it.
  const fs::path files = mine;
  if (as_root) {
    for (const char* name : {"first.bmp", "later.bmp"}) {
      const std::string path = (files / name).string();
      WriteBytes(path, {});
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
  }
  ExpectRunEndsAt(secret, OpenErrorReport(secret, "Permission denied"), prefix, files);
  ::chmod(locked.c_str(), 0700);
}

// Names and paths as long as the system takes them: the temporary name, which adds to the
// file's, must not make the save fail.
TEST_F(TrimPathsTest, NamesAndPathsAtTheSystemsLimits) {
  const struct {
    const char* name;
    size_t name_length;
    size_t path_length;  // 0: the name right in the test's folder
  } kCases[] = {
      {"longest name", NAME_MAX, 0},
      {"longest path", 20, PATH_MAX - 1},
      {"longest name in the longest path", NAME_MAX, PATH_MAX - 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::path folder = folder_ / c.name;
    if (c.path_length != 0) {
      // Folders deep enough that the name fills the path to the limit.
      const auto room = [&] { return c.path_length - folder.string().size() - 2 - c.name_length; };
      while (room() > 150)
        folder /= std::string(100, 'd');
      folder /= std::string(room(), 'e');
    }
    fs::create_directories(folder);
    const std::string path = (folder / (std::string(c.name_length - 4, 'n') + ".bmp")).string();
    if (c.path_length != 0) {
      ASSERT_EQ(path.size(), c.path_length);
    }
    WriteBytes(path, tests::FramedBmp(kSide, kSide));

    const RunResult result = tests::RunTrim({path});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(WidthOf(path), kSide - 2);
    EXPECT_EQ(FolderEntries(folder), std::set<std::string>{fs::path(path).filename()});
  }
}

// Another program replaces, removes or rewrites the file while trim writes its crop: the
// path stays as that program left it, trim reports the change and leaves no file behind.
TEST_F(TrimPathsTest, FileChangedDuringTheTrimIsLeftAsTheOtherProgramLeftIt) {
  const Bytes original = tests::SlowToSavePng(tests::kSanitizerBuild ? 400 : 500);
  const Bytes other = tests::FramedBmp(kSide, kSide);
  const struct {
    const char* name;
    std::function<void(const fs::path& folder, const std::string& path)> change;
    std::set<std::string> left;
  } kCases[] = {
      {"renamed over",
       [&](const fs::path& folder, const std::string& path) {
         const fs::path newer = folder / "newer";
         WriteBytes(newer, other);
         fs::rename(newer, path);
       },
       {"image.png"}},
      {"removed", [](const fs::path&, const std::string& path) { fs::remove(path); }, {}},
      {"rewritten in place",
       [&](const fs::path&, const std::string& path) { WriteBytes(path, other); },
       {"image.png"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folder_ / c.name;
    fs::create_directory(folder);
    const std::string path = (folder / "image.png").string();
    const std::string errors = (folder_ / (std::string(c.name) + ".err")).string();
    WriteBytes(path, original);

    tests::BackgroundTrim trim(path, errors);
    ASSERT_TRUE(tests::WaitForTempFile(trim, folder));
    c.change(folder, path);
    const int status = trim.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const Bytes err = FileBytes(errors);
    EXPECT_EQ(std::string(err.begin(), err.end()), tests::ChangedReport(path));
    EXPECT_EQ(FolderEntries(folder), c.left);
    if (!c.left.empty()) {
      EXPECT_EQ(FileBytes(path), other);
    }
  }
}

// A large BMP is read through a map of the file; another program cuts it short while the
// crop is written. The run ends with a read error (or, when the cut comes after the crop is
// written, with the change), nothing is written and the file stays as that program left it.
TEST_F(TrimPathsTest, MappedBmpCutShortDuringTheSaveIsAReadError) {
  const Bytes original = tests::FramedBmp(3000, 3000);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const fs::path folder = folder_ / ("run-" + std::to_string(run));
    fs::create_directory(folder);
    const std::string path = (folder / "large.bmp").string();
    const std::string errors = (folder_ / ("run-" + std::to_string(run) + ".err")).string();
    WriteBytes(path, original);

    tests::BackgroundTrim trim(path, errors);
    ASSERT_TRUE(tests::WaitForTempFile(trim, folder));
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    const int status = trim.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const Bytes err = FileBytes(errors);
    const std::string report(err.begin(), err.end());
    EXPECT_TRUE(report == tests::TrimReport(path, "EReadError: Stream read error") ||
                report == tests::ChangedReport(path))
        << report;
    EXPECT_EQ(FileBytes(path), Bytes(original.begin(), original.begin() + 4096));
    EXPECT_EQ(FolderEntries(folder), std::set<std::string>{"large.bmp"});
  }
}

}  // namespace
