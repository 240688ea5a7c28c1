// File-system helpers shared by the program: whole-file writes that never leave a half-written
// file behind, the per-user folders, and temporary files that go away on every path.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillo::base {

// "<op> <path>: <the system's words for err>", the form of every error from a system call on a
// file.
Error sysError(std::string_view op, const std::filesystem::path& path, int err);

// Whether writeFileAtomic waits for the disk before the rename.
enum class Sync {
  disk,   // flushed to disk first: after a power cut the path holds the old file or the new one
  later,  // left to the system, which writes it out within seconds: a power cut before then may
          // also leave the new file empty or cut short (a crash of the program never does)
};

// Writes `data` to `path` whole: into a temporary file beside it, created with `mode`, flushed
// as `sync` says, then renamed over `path`. On failure `path` is unchanged and the temporary
// file is gone. The error names the path.
Error writeFileAtomic(const std::filesystem::path& path, std::string_view data, mode_t mode);
// The same with the data in pieces, written one after the other, so that a large text need not
// be put together in memory first.
Error writeFileAtomic(const std::filesystem::path& path,
                      std::initializer_list<std::string_view> pieces, mode_t mode,
                      Sync sync = Sync::disk);

// The process's file-creation mask. (Reading it sets it for an instant, so files created at that
// instant by another thread get no mask; call it before starting work that creates files, or
// where that does not matter.)
mode_t fileMask();

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

// The most a file of settings or credentials may hold (see readRegularFile).
inline constexpr int64_t kMaxSettingsFile = int64_t{4} << 20;

// Reads a file that the program is told to trust as settings or credentials (a project file, a
// --config file, an ignore file, the credentials file): the whole of it when it is a regular file
// (a symbolic link to one is followed) of at most `limit` bytes. Nothing there, or a path through
// something that is not a folder: nullopt. Otherwise fails, naming the path, with
// "<path>: not a regular file (a folder|a named pipe|a device|a socket)", "<path>: larger than
// <limit>", or "open|read <path>: <the system's words>". It never waits on a named pipe or a
// device, and never reads more than `limit` bytes and one.
Result<std::optional<std::string>> readRegularFile(const std::filesystem::path& path,
                                                   int64_t limit);

// Creates the folder and its missing parents; folders this call creates get `mode`.
Error makeDirs(const std::filesystem::path& dir, mode_t mode);

// The per-user configuration folder from the values of $XDG_CONFIG_HOME and $HOME: the first
// when set (it must be absolute), else $HOME/.config.
Result<std::filesystem::path> userConfigDir(std::string_view xdgConfigHome, std::string_view home);
// The per-user cache folder: $XDG_CACHE_HOME, else $HOME/.cache.
Result<std::filesystem::path> userCacheDir(std::string_view xdgCacheHome, std::string_view home);

// The system's temporary folder: $TMPDIR when set, else /tmp.
std::filesystem::path systemTempDir();

// A file in `dir` (the system's temporary folder when empty), made from a name pattern
// ("quillo-pack-*"), removed when the object goes away unless release() was called. Until then
// it is also registered for removal on SIGINT and SIGTERM (base/signal_cleanup.h).
class TempFile {
 public:
  static Result<TempFile> create(std::string_view pattern, const std::filesystem::path& dir = {});
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // Closes the descriptor; the file stays until destruction.
  void close();
  // Keeps the file on disk past this object's life; a signal no longer removes it either.
  void release();

 private:
  TempFile(std::filesystem::path p, int fd) : path_(std::move(p)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace quillo::base
