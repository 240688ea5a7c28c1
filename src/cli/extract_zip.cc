/*
 * Unpacks a zip into a folder while treating its names, sizes and entry kinds as claims to be
 * checked. extractZip first checks the entry count and declared sizes, and only then creates the
 * target. For each entry it takes the name from storedNames, splits it with components, classifies
 * it with kindOf, and lets Walker open the parent folder one component at a time. Files are
 * created relative to that open descriptor, not by full path, so a link swapped into the path
 * can't redirect a write. The first error ends the run and leaves earlier files in place.
 */
#include "cli/extract_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/files.h"
#include "base/quote.h"

namespace quillo::cli {
namespace fs = std::filesystem;

namespace {

// Owns one descriptor, with -1 for none. It can be moved but not copied, so two objects don't
// close the same number.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    // The swap hands the old descriptor to the moved-from object, whose destructor closes it.
    // Walker relies on this to drop each parent folder as it steps down.
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and gives the close's error number, or 0.
  int close() {
    int rc = ::close(fd_);
    // Cleared even when the close failed; otherwise the destructor would close the number again,
    // by then perhaps another file's.
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

Error unsafe(std::string_view name) {
  return Error::other(
      fmt::format("the zip has an unsafe path {}; nothing more was written", base::quote(name)));
}

// Reads `n` bytes, at most 8, lowest byte first, as zip stores its numbers: e8 03 gives 0x03e8,
// which is 1000.
uint64_t le(const char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

bool preadAll(int fd, char* buf, size_t n, uint64_t off) {
  while (n > 0) {
    ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(off));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended early, which is a failure here: callers need all `n` bytes.
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
    off += static_cast<uint64_t>(got);
  }
  return true;
}

// The entry names exactly as the central directory stores them, in its order. The zip library
// turns a NUL inside a name into a blank, which would hide a forged name; these bytes don't.
// nullopt when the directory can't be located, and the library's own checks then decide.
std::optional<std::vector<std::string>> storedNames(const fs::path& zipPath) {
  Fd fd(::open(zipPath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_size < 22) return std::nullopt;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // The end record is 22 bytes plus a comment of up to 65535, so it must start within this tail. A
  // shorter file is read whole.
  uint64_t tailLen = std::min<uint64_t>(size, 22 + 65535);
  std::string tail(tailLen, '\0');
  if (!preadAll(fd.get(), tail.data(), tailLen, size - tailLen)) return std::nullopt;
  // Searched from the back, because the same four bytes may also occur in the data before the
  // record.
  size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return std::nullopt;
  uint64_t count = le(&tail[eocd + 10], 2);
  uint64_t cdSize = le(&tail[eocd + 12], 4);
  uint64_t cdOff = le(&tail[eocd + 16], 4);
  // A field filled with ones means that its real value didn't fit and stands in the zip64 record.
  if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOff == 0xFFFFFFFF) {
    // A zip64 archive: the locator just before the end record points at the zip64 end record.
    uint64_t eocdAt = size - tailLen + eocd;
    char loc[20], rec[56];
    if (eocdAt < 20 || !preadAll(fd.get(), loc, 20, eocdAt - 20) ||
        std::string_view(loc, 4) != std::string_view("PK\x06\x07", 4) ||
        !preadAll(fd.get(), rec, 56, le(loc + 8, 8)) ||
        std::string_view(rec, 4) != std::string_view("PK\x06\x06", 4)) {
      return std::nullopt;
    }
    count = le(rec + 32, 8);
    cdSize = le(rec + 40, 8);
    cdOff = le(rec + 48, 8);
  }
  constexpr uint64_t kMaxDirectory = 256 << 20;
  // `cdOff > size` is tested before the subtraction, which would otherwise wrap around. The cap of
  // 256 MiB keeps a forged size from causing a huge allocation below.
  if (cdSize > kMaxDirectory || cdOff > size || cdSize > size - cdOff) return std::nullopt;
  std::string cd(cdSize, '\0');
  if (!preadAll(fd.get(), cd.data(), cdSize, cdOff)) return std::nullopt;
  std::vector<std::string> names;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Each header has 46 fixed bytes, then name, extra field and comment. Checking the fixed part
    // and then the variable part keeps every read inside `cd`, and a forged `count` ends here once
    // the bytes run out.
    if (at + 46 > cd.size() || std::string_view(&cd[at], 4) != std::string_view("PK\x01\x02", 4)) {
      return std::nullopt;
    }
    size_t nameLen = le(&cd[at + 28], 2);
    size_t rest = nameLen + le(&cd[at + 30], 2) + le(&cd[at + 32], 2);
    if (at + 46 + rest > cd.size()) return std::nullopt;
    names.emplace_back(cd, at + 46, nameLen);
    at += 46 + rest;
  }
  return names;
}

enum class Kind { folder, file, other };

// The trailing slash decides before any attribute does. Otherwise the host system tells how to
// read the attributes: Unix keeps the mode in the upper 16 bits, DOS marks a folder with 0x10.
// Where nothing says otherwise the entry is a file, including a Unix mode without type bits.
Kind kindOf(zip_t* za, zip_uint64_t i, std::string_view name) {
  if (name.ends_with('/')) return Kind::folder;
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return Kind::file;
  if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_MACINTOSH) {
    mode_t mode = static_cast<mode_t>(attr >> 16);
    if (S_ISDIR(mode)) return Kind::folder;
    if ((mode & S_IFMT) != 0 && !S_ISREG(mode)) return Kind::other;
  } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT) {
    if ((attr & 0x10) != 0) return Kind::folder;
  }
  return Kind::file;
}

// The entry's path below the target folder as its components, with "." and ".." resolved;
// nullopt when the name is unsafe: absolute, holding a backslash or NUL, or climbing out.
std::optional<std::vector<std::string>> components(std::string_view name) {
  if (name.starts_with('/') || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // `<=` together with `end + 1` ends the loop just after the last part. Empty parts, from "a//b"
  // or a trailing slash, are skipped. "up/../top.txt" gives just "top.txt", so no folder "up" is
  // made; "a/../../x" takes "a" away and then fails on the second "..". An empty name gives an
  // empty list, which the caller must handle.
  while (start <= name.size()) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// Walks from the target folder down the first `depth` components, creating missing folders
// with mode 0755, and never following a symbolic link.
class Walker {
 public:
  // Borrows `root` without closing it, so the caller must keep that descriptor open as long as the
  // walker is used.
  Walker(int root, fs::path rootPath) : root_(root), rootPath_(std::move(rootPath)) {}

  // Returns an open descriptor of the folder reached; depth 0 gives the root itself. `entry`
  // serves only the error text.
  Result<Fd> openDirs(const std::vector<std::string>& parts, size_t depth, std::string_view entry) {
    // A duplicate, so that the result can be closed without closing the root.
    Fd cur(::dup(root_));
    if (cur.get() < 0) return fail(base::sysError("open", rootPath_, errno));
    fs::path at = rootPath_;
    for (size_t i = 0; i < depth; ++i) {
      at /= parts[i];
      // One component per call, because O_NOFOLLOW guards only the last component of a path.
      int fd =
          ::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        // EEXIST is no error: someone else may have created the name since the first open. The
        // second open decides whether it is a usable folder.
        if (::mkdirat(cur.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
          return fail(base::sysError("mkdir", at, errno));
        }
        fd = ::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) {
        // Saved first, since the stat in isLink may overwrite errno. That stat only chooses the
        // message; the open has already refused the link.
        int err = errno;
        if (isLink(cur.get(), parts[i])) return fail(throughLink(entry, parts, i + 1));
        return fail(base::sysError("open", at, err));
      }
      cur = Fd(fd);
    }
    return cur;
  }

  static bool isLink(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  }

  static Error throughLink(std::string_view entry, const std::vector<std::string>& parts,
                           size_t n) {
    std::string link;
    // Joins the components up to and including the link: for "dir/new/x" stopped at its first
    // component, this names "dir".
    for (size_t i = 0; i < n; ++i) link += (i ? "/" : "") + parts[i];
    return Error::other(
        fmt::format("the zip entry {} would be written through the symbolic link {} in the "
                    "folder; nothing more was written",
                    base::quote(entry), base::quote(link)));
  }

 private:
  int root_;
  fs::path rootPath_;
};

// 0, or the error number of the failed write.
int writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    // A write may take fewer bytes than asked; the loop goes on with the rest.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

std::string zipErrorText(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  // Copied before zip_error_fini, which may free the text.
  std::string why = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return why;
}

struct ZipCloser {
  // Discards instead of closing, as the archive is only read and there is nothing to write back.
  void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

Result<int> extractZip(const fs::path& zipPath, const fs::path& dir, const ZipLimits& limits) {
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(zipPath.c_str(), ZIP_RDONLY, &zerr));
  if (!za) return fail(Error::other("the download is not a valid zip: " + zipErrorText(zerr)));
  std::error_code ec;
  fs::path root = fs::absolute(dir, ec);
  if (ec) return fail(Error::other(fmt::format("{}: {}", dir.string(), ec.message())));

  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  // Comes before the target is created, so "nothing was written" holds, as it does for the size
  // check below.
  if (n > limits.maxEntries) {
    return fail(Error::other(
        fmt::format("the zip has {} entries, more than the {} a pull unpacks; nothing was written",
                    n, limits.maxEntries)));
  }
  // The sizes the archive declares are checked first, so an honest oversized archive writes
  // nothing; the bytes actually unpacked are counted below, so a lying one still stops.
  int64_t declared = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) != 0) {
      // `declared` is at most maxBytes here, so capping each size at half the range keeps the sum
      // from overflowing for any limit up to that half. Entries without a known size are left to
      // the count made while unpacking.
      declared += static_cast<int64_t>(std::min<zip_uint64_t>(st.size, INT64_MAX / 2));
      if (declared > limits.maxBytes) {
        return fail(Error::other(fmt::format("the zip unpacks to more than {}; nothing was written",
                                             base::fmtBytes(limits.maxBytes))));
      }
    }
  }
  auto stored = storedNames(zipPath);
  // The names are matched to the library's entries by index. If the counts differ the indexes
  // can't be trusted, and the library's own names are used instead.
  if (stored && static_cast<zip_int64_t>(stored->size()) != n) stored.reset();

  if (Error e = base::makeDirs(root, 0755); !e.ok()) return fail(e);
  Fd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (rootFd.get() < 0) return fail(base::sysError("open", root, errno));
  Walker walk(rootFd.get(), root);

  int count = 0;
  int64_t total = 0;
  std::vector<char> buf(64 << 10);
  for (zip_int64_t i = 0; i < n; ++i) {
    auto idx = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(za.get(), idx, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return fail(Error::other(zip_strerror(za.get())));
    std::string name = stored ? (*stored)[static_cast<size_t>(i)] : std::string(raw);
    auto parts = components(name);
    Kind kind = kindOf(za.get(), idx, name);
    // Runs before the kind is acted on, so even a link or pipe that would be skipped stops the run
    // if its name is unsafe. An empty path is fine for a folder such as "./", but a file needs a
    // last component, which `parts->size() - 1` below relies on.
    if (!parts || (parts->empty() && kind == Kind::file)) return fail(unsafe(name));
    // Used in error texts only; the opens go through descriptors.
    fs::path dest = root;
    for (const auto& p : *parts) dest /= p;

    if (kind == Kind::folder) {
      auto d = walk.openDirs(*parts, parts->size(), name);
      if (!d) return fail(d.error());
      continue;
    }
    if (kind == Kind::other) continue;

    auto parent = walk.openDirs(*parts, parts->size() - 1, name);
    if (!parent) return fail(parent.error());
    // Opened before the output, so an entry the library can't read doesn't truncate an existing
    // file.
    zip_file_t* zf = zip_fopen_index(za.get(), idx, 0);
    if (zf == nullptr) {
      return fail(Error::other(fmt::format("{}: {}", name, zip_strerror(za.get()))));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zf, zip_fclose);
    // O_NONBLOCK keeps a named pipe in the folder from stalling the open; it is refused below.
    Fd out(::openat(parent->get(), parts->back().c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (out.get() < 0) {
      int err = errno;
      if (Walker::isLink(parent->get(), parts->back())) {
        return fail(Walker::throughLink(name, *parts, parts->size()));
      }
      return fail(base::sysError("open", dest, err));
    }
    struct stat st {};
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return fail(Error::other(fmt::format("{} is not a regular file", dest.string())));
    }
    Error copyErr;
    for (;;) {
      zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
      if (got < 0) {
        copyErr = Error::other(fmt::format("{}: {}", name, zip_file_strerror(zf)));
        break;
      }
      if (got == 0) break;
      // Counted over all entries and before the write, so the chunk that crosses the limit is not
      // written and the output stays within maxBytes. `count` in the message leaves out the file
      // being written.
      total += got;
      if (total > limits.maxBytes) {
        copyErr = Error::other(fmt::format(
            "the zip unpacks to more than {}; stopped at {} after writing {} files into {}",
            base::fmtBytes(limits.maxBytes), base::quote(name), count, dir.string()));
        break;
      }
      if (int err = writeAll(out.get(), buf.data(), static_cast<size_t>(got)); err != 0) {
        copyErr = base::sysError("write", dest, err);
        break;
      }
    }
    // Closed by hand because some file systems report a failed write only here. A copy error takes
    // precedence, being the earlier cause.
    int closeErr = out.close();
    if (!copyErr.ok()) return fail(copyErr);
    if (closeErr != 0) return fail(base::sysError("close", dest, closeErr));
    // release() keeps the unique_ptr from closing the entry a second time. The result matters, as
    // the library can report damaged data here too.
    if (int rc = zip_fclose(entry.release()); rc != 0) {
      return fail(Error::other(fmt::format("{}: {}", name, zipErrorText(rc))));
    }
    ++count;
  }
  return count;
}

}  // namespace quillo::cli
