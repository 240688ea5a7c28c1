/*
 * Builds a pack by handing out file positions from one running size, n_, and writing to those
 * positions instead of to a descriptor's current place. Small pieces collect in buf_, which holds
 * the last bytes before n_, so it has to be emptied or handed away before n_ jumps over a gap. An
 * entry is a header followed by content that is copied in now, copied later by fill, or left in
 * its source file. Sealing appends the index after the last entry, then the file is closed and
 * changes owner, or is removed on failure.
 */
#include "sitepack/pack_writer.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/files.h"
#include "base/signal_cleanup.h"
#include "sitepack/pack_fill.h"
#include "sitepack/pack_source.h"
#include "sitepack/sha256.h"

namespace quillo::sitepack {

namespace {

constexpr size_t kBufSize = 1 << 20;
// The most asked of the kernel in one call; fill loops, so longer content just takes several
// calls.
constexpr size_t kCopyChunk = size_t{1} << 30;

// Lowest byte first: v = 0x0102 with bytes = 4 gives 02 01 00 00.
void putLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void putDigest(std::string& out, std::string_view hex) {
  unsigned char d[32] = {};
  hexToDigest(hex, d);
  out.append(reinterpret_cast<const char*>(d), 32);
}

// Writes all of p[0, n) at position `at` of the file.
Error writeAt(int fd, const char* p, size_t n, uint64_t at, const std::string& path) {
  while (n > 0) {
    // pwrite may take fewer bytes than offered, so the loop goes on from where it stopped; it
    // leaves the descriptor's position alone, which lets threads share one descriptor.
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return base::sysError("write", path, errno);
    }
    p += w;
    at += static_cast<uint64_t>(w);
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

// A descriptor of its own on the pack of `slot`, positioned at `at`, for sendfile, which writes
// at a descriptor's position: the pack's shared one has none to spare. -1 when the file cannot
// be opened again or is no longer the same file.
int ownDescriptor(const RawSlot& slot, uint64_t at) {
  int fd = ::open(slot.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat mine {
  }, theirs{};
  // The path may name another file by now, so device and inode are compared with the shared
  // descriptor before anything is written.
  if (::fstat(fd, &mine) != 0 || ::fstat(slot.fd, &theirs) != 0 || mine.st_dev != theirs.st_dev ||
      mine.st_ino != theirs.st_ino || ::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

packWriter::packWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  buf_.reserve(kBufSize);
}

packWriter::packWriter(packWriter&& o) noexcept
    : fd_(o.fd_),
      path_(std::move(o.path_)),
      n_(o.n_),
      sealed_(o.sealed_),
      owned_(o.owned_),
      entries_(std::move(o.entries_)),
      sources_(std::move(o.sources_)),
      buf_(std::move(o.buf_)) {
  // The source's destructor still runs: without these two lines it would close the descriptor and
  // remove the file that now belong to the new writer.
  o.fd_ = -1;
  o.owned_ = false;
}

packWriter::~packWriter() {
  discard();
}

Result<packWriter> packWriter::create(const std::string& dir) {
  auto f = base::TempFile::create("quillo-pack-*", dir);
  if (!f) return fail(f.error());
  // The writer needs a descriptor that outlives the temporary file object, which is closed below.
  int fd = ::dup(f->fd());
  if (fd < 0) return fail(base::sysError("dup", f->path().string(), errno));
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
  // The buffer ends at n_, so with n_ = 56 and 56 bytes buffered the write starts at 0. Call this
  // before n_ grows, or the bytes land too far on.
  uint64_t at = static_cast<uint64_t>(n_) - buf_.size();
  Error err = writeAt(fd_, buf_.data(), buf_.size(), at, path_);
  buf_.clear();
  return err;
}

Error packWriter::write(std::string_view bytes) {
  if (buf_.size() + bytes.size() > kBufSize) {
    if (Error err = flush(); !err.ok()) return err;
  }
  uint64_t at = static_cast<uint64_t>(n_);
  n_ += static_cast<int64_t>(bytes.size());
  // A piece of kBufSize or more skips the buffer, which is empty by now: anything in it would have
  // gone over the limit above and been flushed.
  if (bytes.size() < kBufSize) {
    buf_.append(bytes);
    return {};
  }
  return writeAt(fd_, bytes.data(), bytes.size(), at, path_);
}

Error packWriter::header(std::string_view sha256, uint8_t enc, uint64_t rawLen,
                         uint64_t storedLen) {
  std::string hdr;
  hdr.reserve(kEntryHeaderBytes);
  putDigest(hdr, sha256);
  hdr += static_cast<char>(enc);
  // Padding: the header is 32 + 1 + 3 + 8 + 8 = 52 bytes.
  hdr.append(3, '\0');
  putLE(hdr, rawLen, 8);
  putLE(hdr, storedLen, 8);
  if (Error err = write(hdr); !err.ok()) return err;
  // n_ now stands just past the header, where the content starts: 4 + 52 = 56 for the first entry.
  // The entry is listed before its content is written, so a writer whose content failed must not
  // be sealed.
  entries_.push_back({std::string(sha256), enc, static_cast<uint64_t>(n_), storedLen, rawLen});
  return {};
}

Error packWriter::add(std::string_view sha256, uint8_t enc, uint64_t rawLen, uint64_t storedLen,
                      const std::string* stored, Reader* raw) {
  if (Error err = header(sha256, enc, rawLen, storedLen); !err.ok()) return err;
  if (stored != nullptr) return write(*stored);
  thread_local std::unique_ptr<char[]> chunk(new char[kBufSize]);
  uint64_t copied = 0;
  for (;;) {
    auto r = raw->read(chunk.get(), kBufSize);
    if (!r) return r.error();
    if (*r == 0) break;
    copied += *r;
    if (Error err = write(std::string_view(chunk.get(), *r)); !err.ok()) return err;
  }
  if (copied != storedLen) return Error::other("a file changed while packing");
  return {};
}

Result<RawSlot> packWriter::reserve(std::string_view sha256, uint64_t len) {
  if (Error err = header(sha256, kEncRaw, len, len); !err.ok()) return fail(err);
  // What the buffer holds lies right before the room; what comes after it starts a new buffer.
  RawSlot slot{fd_, path_, static_cast<uint64_t>(n_), len, buf_};
  buf_.clear();
  n_ += static_cast<int64_t>(len);
  return slot;
}

Error packWriter::leaveOut(std::string_view sha256, SourceSpan span) {
  if (Error err = header(sha256, kEncRaw, span.len, span.len); !err.ok()) return err;
  // The bytes before the hole go to the file now: nobody else writes them.
  if (Error err = flush(); !err.ok()) return err;
  // Set only after the flush, and n_ moves last, because flush works out its position from n_.
  span.at = static_cast<uint64_t>(n_);
  n_ += static_cast<int64_t>(span.len);
  sources_.push_back(span);
  return {};
}

Error fill(const RawSlot& slot, Reader& raw) {
  if (Error err = writeAt(slot.fd, slot.head.data(), slot.head.size(), slot.start(), slot.path);
      !err.ok()) {
    return err;
  }
  const uint64_t most = slot.len + 1;  // one byte more than the room tells a grown file
  int in = raw.fd();
  // The ways are tried in this order and never go back; a change keeps `copied`, so the next way
  // continues at the same place in the room.
  enum class Way {
    copyFileRange,
    sendFile,
    buffer
  } way = in >= 0 ? Way::copyFileRange : Way::buffer;
  int own = -1;
  thread_local std::unique_ptr<char[]> chunk(new char[kBufSize]);
  uint64_t copied = 0;
  Error err;
  while (copied < most) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(most - copied, kCopyChunk));
    ssize_t got;
    if (way == Way::copyFileRange) {
      // The target position is a local variable, so fills on other threads are not disturbed; the
      // source's own position advances, ready for the next call.
      auto at = static_cast<off_t>(slot.at + copied);
      got = ::copy_file_range(in, nullptr, slot.fd, &at, want, 0);
      if (got < 0 && unsupported(errno)) {
        way = Way::sendFile;
        continue;
      }
    } else if (way == Way::sendFile) {
      // Opened only once sendfile is needed, at the first byte still missing; sendfile then moves
      // its position along.
      if (own < 0) own = ownDescriptor(slot, slot.at + copied);
      got = own < 0 ? -1 : ::sendfile(own, in, nullptr, want);
      if (own < 0 || (got < 0 && unsupported(errno))) {
        way = Way::buffer;
        continue;
      }
    } else {
      auto r = raw.read(chunk.get(), std::min(want, kBufSize));
      if (!r) {
        err = r.error();
        break;
      }
      if (*r == 0) break;
      err = writeAt(slot.fd, chunk.get(), *r, slot.at + copied, slot.path);
      if (!err.ok()) break;
      copied += *r;
      continue;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      err = base::sysError("copy into", slot.path, errno);
      break;
    }
    if (got == 0) break;
    copied += static_cast<uint64_t>(got);
  }
  if (own >= 0) ::close(own);
  if (!err.ok()) return err;
  // With a room of 100 bytes, a source cut to 90 stops at 90 and a grown one at 101; both differ
  // from 100 and fail.
  if (copied != slot.len) return Error::other("a file changed while packing");
  return {};
}

bool packWriter::fits(uint64_t storedLen, int64_t limit) const {
  // Adds up what header and seal will still write. With only the magic present (n_ = 4) and 100
  // stored bytes: 4 + 52 + 100, then 4 + 57 + 12 for index and trailer, 229 in all. A total equal
  // to the limit fits.
  uint64_t total = static_cast<uint64_t>(n_) + kEntryHeaderBytes + storedLen + 4 +
                   kIndexRecordBytes * (entries_.size() + 1) + 8 + 4;
  return total <= static_cast<uint64_t>(limit);
}

Error packWriter::seal() {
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
  // n_ has not moved yet, so this is where the index starts; a reader finds it from the last 12
  // bytes of the pack.
  putLE(idx, static_cast<uint64_t>(n_), 8);
  idx += "QPAK";
  sealed_ = true;
  Error err = write(idx);
  if (err.ok()) err = flush();
  return err;
}

Result<PackFile> packWriter::finish() {
  Error err = sealed_ ? Error() : seal();
  // The file is closed even when sealing failed, and the first error is the one reported.
  if (Error c = close(); err.ok()) err = c;
  if (!err.ok()) {
    discard();
    return fail(err);
  }
  return release();
}

PackFile packWriter::release() {
  PackFile p;
  // Copied, because close still names the path in its error.
  p.Path = path_;
  owned_ = false;
  p.Size = n_;
  p.Count = static_cast<int>(entries_.size());
  p.Sources = std::move(sources_);
  return p;
}

Error packWriter::close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  // Cleared whatever close returned: Linux frees the number even on an error, and a second close
  // could hit another thread's file.
  fd_ = -1;
  if (rc != 0) return base::sysError("close", path_, errno);
  return {};
}

// May be called repeatedly, and after release it closes the descriptor but leaves the file.
void packWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (owned_ && !path_.empty()) removePack(path_);
  owned_ = false;
}

Result<std::string> hashPack(const PackFile& p) {
  // Read through openPack, not straight from the path, since content left out by leaveOut is only
  // a hole in the pack file.
  auto in = openPack(p);
  if (!in) return fail(in.error());
  thread_local std::unique_ptr<char[]> chunk(new char[kBufSize]);
  Sha256 h;
  for (;;) {
    auto got = (*in)->read(chunk.get(), kBufSize);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    h.update(chunk.get(), *got);
  }
  return h.hex();
}

void removePack(const std::string& path) {
  ::unlink(path.c_str());
  // Unregistered after the unlink, so a signal arriving in between still finds the path
  // registered.
  base::unregisterRemoval(path);
}

void removePacks(const std::vector<PackFile>& packs) {
  for (const PackFile& p : packs) removePack(p.Path);
}

}  // namespace quillo::sitepack
