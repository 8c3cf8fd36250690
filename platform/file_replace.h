// Saving over a file without ever losing it, or another program's file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/stream.h"

namespace platform {

// What tells one state of a file from another: the same file (device and inode) with the
// same size and modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file an open stream reads.
FileIdentity IdentityOf(const TFileStream& stream);

// Writes the new contents of path through write into a temporary file in the same folder
// and renames it over the original only once it is complete and on disk. The original keeps
// its permission bits (and owner and group where allowed); a symbolic link stays a link and
// the file it points to is replaced. When anything fails, the original is untouched, no
// temporary file is left behind and the error passes on. SIGINT, SIGTERM or SIGHUP while the
// temporary file exists remove it before the process dies of the signal.
//
// With an expected identity, the file is replaced only if it still has it just before the
// rename: a file that another program changed, removed or renamed over meanwhile stays as
// that program left it, and EFCreateError says so. A change in the instant between that
// check and the rename goes unseen.
void ReplaceFile(const std::string& path, const std::function<void(TStream&)>& write,
                 const std::optional<FileIdentity>& expected = std::nullopt);

// True for an existing regular file (or a link to one); false where nothing is there (no
// such file, or a part of the path that is not a folder) and for folders and other kinds of
// file. Any other failure to look (no permission to search a folder, a name or path too
// long, a loop of links, an input/output error) raises EFOpenError with the system's reason.
bool FileExists(const std::string& path);

}  // namespace platform
