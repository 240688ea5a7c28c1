#include "sitepack/pack_writer.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/files.h"
#include "base/signal_cleanup.h"
#include "sitepack/sha256.h"

namespace quillo::sitepack {

namespace {

constexpr size_t kBufSize = 1 << 20;
constexpr size_t kCopyChunk = size_t{1} << 30;
constexpr uint64_t kKernelCopyMin =
    64 * 1024;  // raw content from this size is copied by the kernel

Error sysErr(std::string_view op, const std::string& path, int err) {
  return Error::other(std::string(op) + " " + path + ": " + std::strerror(err));
}

void putLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void putDigest(std::string& out, std::string_view hex) {
  unsigned char d[32] = {};
  hexToDigest(hex, d);
  out.append(reinterpret_cast<const char*>(d), 32);
}

Error writeAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return sysErr("write", path, errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// The errors after which a kernel copy is not available for this pair of files (file systems,
// file types or kernels that do not offer it) and the next way is tried.
bool unsupported(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == EPERM || err == ETXTBSY;
}

}  // namespace

packWriter::packWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  buf_.reserve(kBufSize);
}

packWriter::packWriter(packWriter&& o) noexcept
    : fd_(o.fd_),
      path_(std::move(o.path_)),
      n_(o.n_),
      entries_(std::move(o.entries_)),
      buf_(std::move(o.buf_)) {
  o.fd_ = -1;
  o.path_.clear();
}

packWriter::~packWriter() {
  discard();
}

Result<packWriter> packWriter::create(const std::string& dir) {
  auto f = base::TempFile::create("quillo-pack-*", dir);
  if (!f) return fail(f.error());
  int fd = ::dup(f->fd());
  if (fd < 0) return fail(sysErr("dup", f->path().string(), errno));
  std::string path = f->path().string();
  // The pack stays registered for removal on a signal until removePack takes it away.
  base::registerRemoval(path);
  f->close();
  f->release();
  packWriter w(fd, std::move(path));
  if (Error err = w.write("QPA1"); !err.ok()) {
    w.discard();
    return fail(err);
  }
  return w;
}

Error packWriter::flush() {
  if (buf_.empty()) return {};
  Error err = writeAll(fd_, buf_.data(), buf_.size(), path_);
  buf_.clear();
  return err;
}

Error packWriter::write(std::string_view bytes) {
  n_ += static_cast<int64_t>(bytes.size());
  if (buf_.size() + bytes.size() <= kBufSize) {
    buf_.append(bytes);
    return {};
  }
  if (Error err = flush(); !err.ok()) return err;
  if (bytes.size() < kBufSize) {
    buf_.append(bytes);
    return {};
  }
  return writeAll(fd_, bytes.data(), bytes.size(), path_);
}

// Copies `raw` from where it stands to its end onto the end of the pack; `copied` counts the
// bytes that reached the pack. A small content goes through the buffer: for it the kernel's copy
// costs more system calls than it saves, and the buffer gathers many entries into one write.
Error packWriter::copyRaw(Reader& raw, uint64_t expected, uint64_t& copied) {
  int in = raw.fd();
  enum class Way {
    copyFileRange,
    sendFile,
    buffer
  } way = in >= 0 && expected >= kKernelCopyMin ? Way::copyFileRange : Way::buffer;
  // The kernel writes at the file's position: what the buffer holds goes first.
  if (way != Way::buffer) {
    if (Error err = flush(); !err.ok()) return err;
  }
  thread_local std::unique_ptr<char[]> chunk(new char[kBufSize]);
  for (;;) {
    ssize_t got;
    if (way == Way::copyFileRange) {
      got = ::copy_file_range(in, nullptr, fd_, nullptr, kCopyChunk, 0);
      if (got < 0 && unsupported(errno)) {
        way = Way::sendFile;
        continue;
      }
    } else if (way == Way::sendFile) {
      got = ::sendfile(fd_, in, nullptr, kCopyChunk);
      if (got < 0 && unsupported(errno)) {
        way = Way::buffer;
        continue;
      }
    } else {
      auto r = raw.read(chunk.get(), kBufSize);
      if (!r) return r.error();
      if (*r == 0) return {};
      copied += *r;
      if (Error err = write(std::string_view(chunk.get(), *r)); !err.ok()) return err;
      continue;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      return sysErr("copy into", path_, errno);
    }
    if (got == 0) return {};
    copied += static_cast<uint64_t>(got);
    n_ += got;
  }
}

Error packWriter::add(std::string_view sha256, uint8_t enc, uint64_t rawLen, uint64_t storedLen,
                      const std::string* stored, Reader* raw) {
  std::string hdr;
  hdr.reserve(kEntryHeaderBytes);
  putDigest(hdr, sha256);
  hdr += static_cast<char>(enc);
  hdr.append(3, '\0');
  putLE(hdr, rawLen, 8);
  putLE(hdr, storedLen, 8);
  if (Error err = write(hdr); !err.ok()) return err;
  entries_.push_back({std::string(sha256), enc, static_cast<uint64_t>(n_), storedLen, rawLen});
  if (stored != nullptr) return write(*stored);
  uint64_t copied = 0;
  if (Error err = copyRaw(*raw, storedLen, copied); !err.ok()) return err;
  if (copied != storedLen) return Error::other("a file changed while packing");
  return {};
}

bool packWriter::fits(uint64_t storedLen, int64_t limit) const {
  uint64_t total = static_cast<uint64_t>(n_) + kEntryHeaderBytes + storedLen + 4 +
                   kIndexRecordBytes * (entries_.size() + 1) + 8 + 4;
  return total <= static_cast<uint64_t>(limit);
}

Result<PackFile> packWriter::finish() {
  std::string idx;
  idx.reserve(4 + kIndexRecordBytes * entries_.size() + 12);
  putLE(idx, entries_.size(), 4);
  for (const Entry& e : entries_) {
    putDigest(idx, e.SHA256);
    idx += static_cast<char>(e.Enc);
    putLE(idx, e.Offset, 8);
    putLE(idx, e.StoredLen, 8);
    putLE(idx, e.RawLen, 8);
  }
  putLE(idx, static_cast<uint64_t>(n_), 8);
  idx += "QPAK";
  Error err = write(idx);
  if (err.ok()) err = flush();
  if (::close(fd_) != 0 && err.ok()) err = sysErr("close", path_, errno);
  fd_ = -1;
  if (!err.ok()) {
    discard();
    return fail(err);
  }
  PackFile p;
  p.Path = std::move(path_);
  path_.clear();
  p.Size = n_;
  p.Count = static_cast<int>(entries_.size());
  return p;
}

void packWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) removePack(path_);
  path_.clear();
}

Result<std::string> hashPack(const PackFile& p) {
  int fd = ::open(p.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(sysErr("open", p.Path, errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  thread_local std::unique_ptr<char[]> chunk(new char[kBufSize]);
  Sha256 h;
  for (;;) {
    ssize_t got = ::read(fd, chunk.get(), kBufSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(sysErr("read", p.Path, err));
    }
    if (got == 0) break;
    h.update(chunk.get(), static_cast<size_t>(got));
  }
  ::close(fd);
  return h.hex();
}

void removePack(const std::string& path) {
  ::unlink(path.c_str());
  base::unregisterRemoval(path);
}

void removePacks(const std::vector<PackFile>& packs) {
  for (const PackFile& p : packs) removePack(p.Path);
}

}  // namespace quillo::sitepack
