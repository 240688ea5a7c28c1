#include "sitepack/pack_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "sitepack/pack_fill.h"

namespace quillo::sitepack {

namespace {

Error changed() {
  return Error::other("a file changed while packing");
}

// Reads all it can of [at, at + n) of `fd`; fewer bytes only at the end of the file.
Result<size_t> readAt(int fd, char* buf, size_t n, uint64_t at, const std::string& path) {
  for (;;) {
    ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(at));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(base::sysError("read", path, errno));
  }
}

// The pack file with the spans of `sources` read from their own files, one open at a time.
class sourcedReader : public Reader {
 public:
  sourcedReader(int fd, const PackFile& pack)
      : fd_(fd), path_(pack.Path), size_(static_cast<uint64_t>(pack.Size)), spans_(pack.Sources) {}
  ~sourcedReader() override {
    closeSource();
    ::close(fd_);
  }
  sourcedReader(const sourcedReader&) = delete;
  sourcedReader& operator=(const sourcedReader&) = delete;

  Result<size_t> read(char* buf, size_t n) override {
    if (pos_ >= size_ || n == 0) return size_t{0};
    if (next_ < spans_.size() && pos_ >= spans_[next_].at) return readSpan(spans_[next_], buf, n);
    uint64_t end = next_ < spans_.size() ? spans_[next_].at : size_;
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, end - pos_));
    auto got = readAt(fd_, buf, want, pos_, path_);
    if (!got) return got;
    if (*got == 0) return fail(Error::other("read " + path_ + ": the pack file ended early"));
    pos_ += *got;
    return got;
  }
  Error rewind() override {
    closeSource();
    pos_ = 0;
    next_ = 0;
    return {};
  }

 private:
  Result<size_t> readSpan(const SourceSpan& s, char* buf, size_t n) {
    const std::string& path = s.file->abs;
    if (src_ < 0) {
      src_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (src_ < 0) return fail(base::sysError("open", path, errno));
      struct stat st {};
      if (::fstat(src_, &st) != 0) return fail(base::sysError("stat", path, errno));
      if (static_cast<uint64_t>(st.st_dev) != s.dev || static_cast<uint64_t>(st.st_ino) != s.ino ||
          static_cast<uint64_t>(st.st_size) != s.len) {
        return fail(changed());
      }
      ::posix_fadvise(src_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    uint64_t in = pos_ - s.at;
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, s.len - in));
    auto got = readAt(src_, buf, want, in, path);
    if (!got) return got;
    if (*got == 0) return fail(changed());  // shorter than when it was opened
    pos_ += *got;
    if (pos_ == s.at + s.len) {
      char more;
      auto past = readAt(src_, &more, 1, s.len, path);  // a grown file has a byte past the span
      if (!past) return fail(past.error());
      if (*past != 0) return fail(changed());
      closeSource();
      next_ += 1;
    }
    return got;
  }
  void closeSource() {
    if (src_ >= 0) ::close(src_);
    src_ = -1;
  }

  int fd_;
  std::string path_;
  uint64_t size_;
  std::vector<SourceSpan> spans_;
  int src_ = -1;      // the file of span next_, while it is being read
  uint64_t pos_ = 0;  // in the pack
  size_t next_ = 0;   // the first span not read to its end
};

}  // namespace

Result<bool> leaveInPlace(const File& f, const Reader& raw, SourceSpan& span) {
  struct stat st {};
  if (f.abs.empty() || raw.fd() < 0 || ::fstat(raw.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  if (st.st_size != f.Size) return fail(changed());
  span.len = static_cast<uint64_t>(f.Size);
  span.file = &f;
  span.dev = static_cast<uint64_t>(st.st_dev);
  span.ino = static_cast<uint64_t>(st.st_ino);
  return true;
}

Result<std::unique_ptr<Reader>> openPack(const PackFile& pack) {
  int fd = ::open(pack.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(base::sysError("open", pack.Path, errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<Reader> in;
  if (pack.Sources.empty()) {
    in = fdReader(fd, pack.Path);  // closes the file on every path
  } else {
    in = std::make_unique<sourcedReader>(fd, pack);
  }
  if (pack.Fill) in = fillReader(std::move(in), pack.Fill);
  return in;
}

}  // namespace quillo::sitepack
