#include "sitepack/pack.h"

#include <brotli/encode.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/files.h"
#include "base/quote.h"
#include "sitepack/media.h"
#include "sitepack/scan.h"

namespace quillo::sitepack {

namespace {

constexpr size_t kBufSize = 1 << 20;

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
      return Error::other("write " + path + ": " + std::strerror(errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

bool inCompressRange(const File& f) {
  return f.Size >= kMinCompress && f.Size <= kMaxCompress && Compressible(ContentTypeFor(f.Path));
}

}  // namespace

namespace {

// The memory of one worker's Brotli encoder, kept between entries: blocks freed by one encoder
// are handed to the next, so a worker does not map and unmap its tables for every entry.
class EncoderArena {
 public:
  EncoderArena() = default;
  EncoderArena(const EncoderArena&) = delete;
  EncoderArena& operator=(const EncoderArena&) = delete;
  ~EncoderArena() {
    for (auto& [size, blocks] : free_) {
      for (void* b : blocks) std::free(b);
    }
  }

  static void* alloc(void* opaque, size_t size) {
    auto* a = static_cast<EncoderArena*>(opaque);
    auto it = a->free_.find(size);
    char* block;
    if (it != a->free_.end() && !it->second.empty()) {
      block = static_cast<char*>(it->second.back());
      it->second.pop_back();
      a->cached_ -= size;
    } else {
      block = static_cast<char*>(std::malloc(size + kHeader));
      if (block == nullptr) return nullptr;
      std::memcpy(block, &size, sizeof size);
    }
    return block + kHeader;
  }

  static void release(void* opaque, void* p) {
    if (p == nullptr) return;
    auto* a = static_cast<EncoderArena*>(opaque);
    char* block = static_cast<char*>(p) - kHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    if (a->cached_ + size > kMaxCached) {
      std::free(block);
      return;
    }
    a->free_[size].push_back(block);
    a->cached_ += size;
  }

 private:
  static constexpr size_t kHeader = 16;  // keeps the blocks 16-byte aligned
  static constexpr size_t kMaxCached = size_t{4} << 20;
  std::unordered_map<size_t, std::vector<void*>> free_;
  size_t cached_ = 0;
};

// Compresses `raw` into `out` (whose buffer is reused); false when the encoder fails.
bool compressInto(std::string_view raw, EncoderArena& arena, std::string& out) {
  BrotliEncoderState* st =
      BrotliEncoderCreateInstance(&EncoderArena::alloc, &EncoderArena::release, &arena);
  if (st == nullptr) return false;
  BrotliEncoderSetParameter(st, BROTLI_PARAM_QUALITY, kBrotliQuality);
  BrotliEncoderSetParameter(st, BROTLI_PARAM_LGWIN, kBrotliWindow);
  BrotliEncoderSetParameter(st, BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
  BrotliEncoderSetParameter(st, BROTLI_PARAM_SIZE_HINT,
                            static_cast<uint32_t>(std::min<size_t>(raw.size(), 1u << 30)));
  size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
  if (cap == 0) cap = raw.size() + 1024;
  if (out.size() < cap) out.resize(cap);
  size_t availIn = raw.size();
  const uint8_t* next = reinterpret_cast<const uint8_t*>(raw.data());
  size_t availOut = out.size();
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  bool ok = BrotliEncoderCompressStream(st, BROTLI_OPERATION_FINISH, &availIn, &next, &availOut,
                                        &dst, nullptr) == BROTLI_TRUE &&
            BrotliEncoderIsFinished(st) == BROTLI_TRUE;
  BrotliEncoderDestroyInstance(st);
  if (!ok) return false;
  out.resize(out.size() - availOut);
  return true;
}

}  // namespace

std::string brotliCompress(std::string_view raw) {
  EncoderArena arena;
  std::string out;
  if (!compressInto(raw, arena, out)) return {};
  return out;
}

// ---- packWriter ----

packWriter::packWriter(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), h_(std::make_unique<Sha256>()) {
  buf_.reserve(kBufSize);
}

packWriter::packWriter(packWriter&& o) noexcept
    : fd_(o.fd_), path_(std::move(o.path_)), h_(std::move(o.h_)), n_(o.n_),
      entries_(std::move(o.entries_)), buf_(std::move(o.buf_)) {
  o.fd_ = -1;
  o.path_.clear();
}

packWriter::~packWriter() { discard(); }

Result<packWriter> packWriter::create() {
  auto f = base::TempFile::create("quillo-pack-*");
  if (!f) return fail(f.error());
  int fd = ::dup(f->fd());
  if (fd < 0) return fail(Error::other("dup " + f->path().string() + ": " + std::strerror(errno)));
  std::string path = f->path().string();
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
  h_->update(bytes);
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

  thread_local std::unique_ptr<char[]> chunk(new char[kBufSize]);
  uint64_t copied = 0;
  for (;;) {
    auto got = raw->read(chunk.get(), kBufSize);
    if (!got) return got.error();
    if (*got == 0) break;
    copied += *got;
    if (Error err = write(std::string_view(chunk.get(), *got)); !err.ok()) return err;
  }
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
  if (::close(fd_) != 0 && err.ok()) err = Error::other("close " + path_ + ": " + std::strerror(errno));
  fd_ = -1;
  if (!err.ok()) {
    discard();
    return fail(err);
  }
  PackFile p;
  p.Path = std::move(path_);
  path_.clear();
  p.Size = n_;
  p.SHA256 = h_->hex();
  p.Count = static_cast<int>(entries_.size());
  return p;
}

void packWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void removePacks(const std::vector<PackFile>& packs) {
  for (const PackFile& p : packs) ::unlink(p.Path.c_str());
}

// ---- BuildPacks ----

namespace {

// The outcome of reading and compressing one entry.
struct Prepared {
  bool done = false;
  Error err;
  uint8_t enc = kEncRaw;
  std::string bytes;  // the stored bytes (the compressed stream, or the raw content)
};

// What one compression worker keeps between entries: its encoder's memory and its buffers.
struct Worker {
  EncoderArena arena;
  std::string raw, packed;
};

// Reads the whole content of `f` into `out`; fails with "<path> changed while packing" when its
// length is not the recorded size.
Error readWhole(const File& f, std::string& out) {
  auto r = f.open();
  if (!r) return r.error();
  if (out.size() < static_cast<size_t>(f.Size) + 1) out.resize(static_cast<size_t>(f.Size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.size() * 2);
    auto got = (*r)->read(out.data() + have, out.size() - have);
    if (!got) return got.error();
    if (*got == 0) break;
    have += *got;
  }
  if (static_cast<int64_t>(have) != f.Size) return Error::other(f.Path + " changed while packing");
  return {};
}

void prepare(const File& f, Worker& w, Prepared& p) {
  if (Error err = readWhole(f, w.raw); !err.ok()) {
    p.err = err;
    return;
  }
  std::string_view raw(w.raw.data(), static_cast<size_t>(f.Size));
  if (compressInto(raw, w.arena, w.packed) && w.packed.size() < raw.size()) {
    p.enc = kEncBrotli;
    p.bytes.assign(w.packed);
  } else {
    p.enc = kEncRaw;
    p.bytes.assign(raw);
  }
  // A worker keeps buffers for ordinary entries only; the largest are given back at once.
  if (w.raw.capacity() > (size_t{1} << 20)) std::string().swap(w.raw);
  if (w.packed.capacity() > (size_t{1} << 20)) std::string().swap(w.packed);
}

// Compresses the compressible entries ahead of the writer on a pool of threads. Work is handed
// out in entry order and taken back in entry order; the raw bytes in flight are bounded.
class Compressor {
 public:
  Compressor(const std::vector<const File*>& jobs, int workers)
      : jobs_(jobs), slots_(jobs.size()) {
    maxTasks_ = 16384;
    maxBytes_ = (int64_t{16} << 20) + static_cast<int64_t>(workers) * (int64_t{4} << 20);
    for (int i = 0; i < workers && static_cast<size_t>(i) < jobs.size(); ++i) {
      pool_.emplace_back([this] { run(); });
    }
  }
  ~Compressor() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : pool_) t.join();
  }

  // The outcome of job k; jobs must be taken in order.
  Prepared take(size_t k) {
    std::unique_lock lock(mu_);
    admit();
    cv_.notify_all();
    done_.wait(lock, [&] { return slots_[k].done; });
    Prepared p = std::move(slots_[k]);
    slots_[k] = Prepared{};
    inFlight_ -= 1;
    bytes_ -= static_cast<int64_t>(p.bytes.size());
    admit();
    cv_.notify_all();
    return p;
  }

 private:
  // Hands out the next jobs while the limits allow; the oldest job is always let in.
  void admit() {
    while (admitted_ < jobs_.size() &&
           (inFlight_ == 0 ||
            (inFlight_ < maxTasks_ && bytes_ + jobs_[admitted_]->Size <= maxBytes_))) {
      queue_.push_back(admitted_);
      inFlight_ += 1;
      bytes_ += jobs_[admitted_]->Size;
      admitted_ += 1;
    }
  }

  void run() {
    Worker w;
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      size_t k = queue_.front();
      queue_.pop_front();
      lock.unlock();
      Prepared p;
      prepare(*jobs_[k], w, p);
      p.done = true;
      lock.lock();
      // From now on the entry holds only its stored bytes.
      bytes_ += static_cast<int64_t>(p.bytes.size()) - jobs_[k]->Size;
      slots_[k] = std::move(p);
      admit();
      cv_.notify_all();
      done_.notify_all();
    }
  }

  const std::vector<const File*>& jobs_;
  std::vector<Prepared> slots_;
  std::vector<std::thread> pool_;
  std::mutex mu_;
  std::condition_variable cv_, done_;
  std::deque<size_t> queue_;
  size_t admitted_ = 0, inFlight_ = 0, maxTasks_ = 0;
  int64_t bytes_ = 0, maxBytes_ = 0;
  bool stop_ = false;
};

}  // namespace

Result<std::vector<PackFile>> BuildPacks(const std::vector<File>& files,
                                         const std::vector<std::string>& missing,
                                         const BuildOptions& opts) {
  std::unordered_map<std::string_view, const File*> byHash;
  byHash.reserve(files.size());
  for (const File& f : files) byHash.emplace(f.SHA256, &f);

  // The entries in order; an unknown hash ends the list (the build fails when it gets there).
  std::vector<const File*> order;
  std::optional<std::string> unknown;
  std::unordered_set<std::string_view> seen;
  for (const std::string& h : missing) {
    auto it = byHash.find(h);
    if (it == byHash.end()) {
      unknown = h;
      break;
    }
    if (seen.insert(h).second) order.push_back(it->second);
  }
  std::vector<const File*> jobs;
  for (const File* f : order) {
    if (inCompressRange(*f)) jobs.push_back(f);
  }

  int workers = opts.workers > 0 ? opts.workers : processors();
  std::vector<PackFile> done;
  std::optional<packWriter> open;
  auto failed = [&](Error err) -> Result<std::vector<PackFile>> {
    if (open) open->discard();
    removePacks(done);
    return fail(err);
  };

  Compressor comp(jobs, workers);
  size_t nextJob = 0;
  for (const File* f : order) {
    Prepared p;
    std::unique_ptr<Reader> raw;
    uint64_t storedLen = static_cast<uint64_t>(f->Size);
    if (nextJob < jobs.size() && jobs[nextJob] == f) {
      p = comp.take(nextJob++);
      if (!p.err.ok()) return failed(p.err);
      storedLen = p.bytes.size();
    } else {
      auto r = f->open();
      if (!r) return failed(r.error());
      raw = std::move(*r);
    }
    if (open && !open->fits(storedLen, opts.maxPackBytes)) {
      auto fin = open->finish();
      open.reset();
      if (!fin) return failed(fin.error());
      done.push_back(std::move(*fin));
    }
    if (!open) {
      if (static_cast<int>(done.size()) >= kMaxPacks) {
        return failed(Error::other("deploy needs more than " + std::to_string(kMaxPacks) +
                                   " packs (it is over the 1 GB limit)"));
      }
      auto w = packWriter::create();
      if (!w) return failed(w.error());
      open.emplace(std::move(*w));
    }
    Error err = raw ? open->add(f->SHA256, kEncRaw, f->Size, storedLen, nullptr, raw.get())
                    : open->add(f->SHA256, p.enc, f->Size, storedLen, &p.bytes, nullptr);
    if (!err.ok()) return failed(err);
  }
  if (unknown) return failed(Error::other("server asked for unknown hash " + base::quote(*unknown)));
  if (open) {
    auto fin = open->finish();
    open.reset();
    if (!fin) return failed(fin.error());
    done.push_back(std::move(*fin));
  }
  return done;
}

}  // namespace quillo::sitepack
