#include "sitepack/compress.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace quillo::sitepack {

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

}  // namespace

std::string brotliCompress(std::string_view raw) {
  EncoderArena arena;
  std::string out;
  if (!compressInto(raw, arena, out)) return {};
  return out;
}

Compressor::Compressor(const std::vector<const File*>& jobs, int workers, int64_t maxPending)
    : jobs_(jobs),
      slots_(jobs.size()),
      started_(jobs.size()),
      left_(jobs.size()),
      maxPending_(maxPending) {
  constexpr int64_t kBig = int64_t{1} << 20;
  for (size_t k = 0; k < jobs.size(); ++k) {
    if (jobs[k]->Size >= kBig) big_.push_back(k);
  }
  std::stable_sort(big_.begin(), big_.end(),
                   [&](size_t a, size_t b) { return jobs[a]->Size > jobs[b]->Size; });
  for (int i = 0; i < workers && static_cast<size_t>(i) < jobs.size(); ++i) {
    pool_.emplace_back([this] { run(); });
  }
}

Compressor::~Compressor() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : pool_) t.join();
}

Prepared Compressor::take(size_t k) {
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return slots_[k].done; });
  Prepared p = std::move(slots_[k]);
  slots_[k] = Prepared{};
  taken_ = k + 1;
  bool held = pending_ > maxPending_;
  pending_ -= static_cast<int64_t>(p.bytes.size());
  // Workers wait on the consumer only while too much is pending; anyone else has work.
  if (held || (taken_ < jobs_.size() && !started_[taken_])) work_.notify_all();
  return p;
}

std::optional<size_t> Compressor::pick() {
  if (taken_ < jobs_.size() && !started_[taken_]) return taken_;
  if (pending_ > maxPending_) return std::nullopt;
  while (nextBig_ < big_.size() && started_[big_[nextBig_]]) ++nextBig_;
  if (nextBig_ < big_.size()) return big_[nextBig_];
  while (next_ < jobs_.size() && started_[next_]) ++next_;
  if (next_ < jobs_.size()) return next_;
  return std::nullopt;
}

void Compressor::run() {
  Worker w;
  std::unique_lock lock(mu_);
  for (;;) {
    std::optional<size_t> k;
    work_.wait(lock, [&] { return stop_ || left_ == 0 || (k = pick()).has_value(); });
    if (stop_ || !k) return;
    started_[*k] = true;
    left_ -= 1;
    lock.unlock();
    Prepared p;
    prepare(*jobs_[*k], w, p);
    p.done = true;
    lock.lock();
    pending_ += static_cast<int64_t>(p.bytes.size());
    slots_[*k] = std::move(p);
    done_.notify_all();
  }
}

}  // namespace quillo::sitepack
