/*
 * Reads, writes and locates files and folders, reporting most failures as errors that name the
 * path. Atomic writes fill a temporary file in the target's folder and then rename it over the
 * target, so a reader finds the old content or the new, not a mixture. readRegularFile checks the
 * descriptor it has opened and reads up to a limit. TempFile owns a descriptor and a path, which
 * stays registered for removal until the file is deleted or released.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/signal_cleanup.h"

namespace quillo::base {
namespace fs = std::filesystem;

// Takes err as an argument so that callers can save errno before their clean-up calls overwrite
// it.
Error sysError(std::string_view op, const fs::path& path, int err) {
  return Error::other(fmt::format("{} {}: {}", op, path.string(), std::strerror(err)));
}

namespace {

Error writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // A write may take fewer bytes than it was given, so the loop goes on with the rest; an
    // interrupted call is simply repeated.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::other(std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Result<fs::path> xdgDir(std::string_view var, std::string_view value, std::string_view home,
                        std::string_view fallback) {
  if (!value.empty()) {
    fs::path p(value);
    // A relative path would mean a different folder for each working directory.
    if (!p.is_absolute()) return fail(Error::other(fmt::format("path in ${} is relative", var)));
    return p;
  }
  if (home.empty()) {
    return fail(Error::other(fmt::format("neither ${} nor $HOME are defined", var)));
  }
  return fs::path(home) / fallback;
}

}  // namespace

mode_t fileMask() {
  // umask returns the old mask only while setting a new one, hence the second call that puts it
  // back.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

Error writeFileAtomic(const fs::path& path, std::string_view data, mode_t mode) {
  return writeFileAtomic(path, {data}, mode);
}

Error writeFileAtomic(const fs::path& path, std::initializer_list<std::string_view> pieces,
                      mode_t mode, Sync sync) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // Made in the target's own folder, because rename cannot cross file systems. For "token" the
  // name starts as ".token.tmp-XXXXXX", and mkstemp fills in the last six characters.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return sysError("create", path, errno);
  fs::path tmp(tmpl);
  // The error passed in is built before this runs, so close and unlink cannot disturb the errno it
  // reports.
  auto cleanup = [&](Error e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  // mkstemp creates the file with mode 0600; fchmod then sets exactly `mode`, which the umask does
  // not reduce.
  if (::fchmod(fd, mode) != 0) return cleanup(sysError("chmod", path, errno));
  for (std::string_view data : pieces) {
    if (Error e = writeAll(fd, data); !e.ok()) {
      return cleanup(Error::other(fmt::format("write {}: {}", path.string(), e.text())));
    }
  }
  // Comes before the rename, so that with Sync::disk the final name does not point to content that
  // has yet to reach the disk.
  if (sync == Sync::disk && ::fsync(fd) != 0) return cleanup(sysError("sync", path, errno));
  // Closing can still report a failed write. The descriptor must not be closed a second time, so
  // the error paths from here on only unlink.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return sysError("close", path, err);
  }
  // If the target is a symbolic link, rename replaces the link itself and leaves the file it
  // pointed to alone.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return sysError("rename", path, err);
  }
  return Error();
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

Result<std::optional<std::string>> readRegularFile(const fs::path& path, int64_t limit) {
  // O_NONBLOCK: opening a named pipe with no writer would otherwise wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A missing file or folder is an empty optional, not an error, so callers can tell it from an
    // empty file.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(sysError("open", path, errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Examines the opened file and not the path, so exchanging the path afterwards changes nothing.
  if (::fstat(fd, &st) != 0) return fail(sysError("read", path, errno));
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a named pipe"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    return fail(Error::other(fmt::format("{}: not a regular file ({})", path.string(), kind)));
  }
  auto tooBig = [&] {
    return Error::other(fmt::format("{}: larger than {}", path.string(), fmtBytes(limit)));
  };
  if (st.st_size > limit) return fail(tooBig());
  std::string out;
  // The spare byte lets the end of file show without growing the buffer: 10 bytes get a buffer of
  // 11, and the second read returns 0.
  out.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  // A file that grows while it is read is read only up to one byte past the limit.
  while (true) {
    if (got == out.size()) {
      if (static_cast<int64_t>(got) > limit) return fail(tooBig());
      // Growth stops at one byte past the limit. With a limit of 100 and a file that first
      // measured 40, the sizes are 41, 82 and 101.
      out.resize(std::min<size_t>(out.size() * 2, static_cast<size_t>(limit) + 1));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError("read", path, errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (static_cast<int64_t>(got) > limit) return fail(tooBig());
  out.resize(got);
  return std::optional<std::string>(std::move(out));
}

Error makeDirs(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return Error();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return Error();
  // Parents are made first. The root is its own parent, so an empty path takes its place and ends
  // the recursion.
  if (Error e = makeDirs(dir.parent_path() == dir ? fs::path() : dir.parent_path(), mode);
      !e.ok()) {
    return e;
  }
  // EEXIST is accepted because another process may have made the folder since the check above.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return sysError("mkdir", dir, errno);
  return Error();
}

Result<fs::path> userConfigDir(std::string_view xdgConfigHome, std::string_view home) {
  return xdgDir("XDG_CONFIG_HOME", xdgConfigHome, home, ".config");
}

Result<fs::path> userCacheDir(std::string_view xdgCacheHome, std::string_view home) {
  return xdgDir("XDG_CACHE_HOME", xdgCacheHome, home, ".cache");
}

fs::path systemTempDir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return dir;
}

Result<TempFile> TempFile::create(std::string_view pattern, const fs::path& in) {
  fs::path dir = in.empty() ? systemTempDir() : in;
  std::string name(pattern);
  auto star = name.rfind('*');
  if (star == std::string::npos) {
    name += "XXXXXX";
  } else {
    name.replace(star, 1, "XXXXXX");
  }
  std::string full = (dir / name).string();
  // Counts the characters after the placeholder, which mkstemps must leave alone: "plan-*.json"
  // becomes "plan-XXXXXX.json" with a suffix of 5.
  size_t suffix = name.size() - (name.rfind("XXXXXX") + 6);
  int fd = -1, err = 0;
  {
    CreatingFile registering;  // a signal cannot come between the file's making and its record
    fd = ::mkstemps(full.data(), static_cast<int>(suffix));
    // Saved at once, since the calls that follow may change errno.
    err = errno;
    if (fd >= 0) registerRemoval(full);
  }
  if (fd < 0) return fail(sysError("create temporary file", dir / name, err));
  return TempFile(fs::path(full), fd);
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  // With an empty path and no descriptor, the moved-from object's destructor deletes and closes
  // nothing.
  other.path_.clear();
  other.fd_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    this->~TempFile();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Leaves the file on disk for good by giving up its removal; the descriptor stays open until close
// or the destructor.
void TempFile::release() {
  if (!path_.empty()) unregisterRemoval(path_);
  path_.clear();
}

TempFile::~TempFile() {
  close();
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  // Comes after the unlink, so a signal between the two still finds the file registered.
  unregisterRemoval(path_);
}

}  // namespace quillo::base
