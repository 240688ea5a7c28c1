#include "sitepack/compress.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "sitepack/memory_return.h"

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

// Compresses `raw` into `out` (whose buffer is reused); false when the encoder fails or
// `abandon` says so. The input goes in by pieces so that `abandon` is asked between them; the
// stream is the one a single call makes, as the encoder works on whole blocks of its own either
// way and the last piece goes in with the finish.
bool compressInto(std::string_view raw, EncoderArena& arena, std::string& out,
                  const std::function<bool()>& abandon = {}) {
  constexpr size_t kPiece = size_t{1} << 20;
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
  size_t availOut = out.size();
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  bool ok = true;
  for (size_t at = 0; ok;) {
    size_t n = std::min(kPiece, raw.size() - at);
    bool last = at + n == raw.size();
    size_t availIn = n;
    const uint8_t* next = reinterpret_cast<const uint8_t*>(raw.data() + at);
    ok = BrotliEncoderCompressStream(st, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                                     &availIn, &next, &availOut, &dst, nullptr) == BROTLI_TRUE &&
         availIn == 0;
    if (last) {
      ok = ok && BrotliEncoderIsFinished(st) == BROTLI_TRUE;
      break;
    }
    at += n;
    if (abandon && abandon()) ok = false;
  }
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

// Reads and compresses `f`; false when `abandon` ended the work first.
bool prepare(const File& f, Worker& w, Prepared& p, const std::function<bool()>& abandon) {
  if (Error err = readWhole(f, w.raw); !err.ok()) {
    p.err = err;
    return true;
  }
  std::string_view raw(w.raw.data(), static_cast<size_t>(f.Size));
  bool packed = compressInto(raw, w.arena, w.packed, abandon);
  bool done = packed || !(abandon && abandon());
  if (packed && w.packed.size() < raw.size()) {
    p.enc = kEncBrotli;
    p.bytes.assign(w.packed);
  } else if (done) {
    p.enc = kEncRaw;
    p.bytes.assign(raw);
  }
  // A worker keeps buffers for ordinary entries only; the largest are given back at once.
  if (w.raw.capacity() > (size_t{1} << 20)) std::string().swap(w.raw);
  if (w.packed.capacity() > (size_t{1} << 20)) std::string().swap(w.packed);
  return done;
}

}  // namespace

std::string brotliCompress(std::string_view raw) {
  EncoderArena arena;
  std::string out;
  if (!compressInto(raw, arena, out)) return {};
  return out;
}

Compressor::Compressor(std::vector<const File*> jobs, int workers, Jobs kind, int64_t maxPending)
    : jobs_(std::move(jobs)),
      slots_(jobs_.size()),
      started_(jobs_.size()),
      wanted_(jobs_.size(), true),
      left_(jobs_.size()),
      maxPending_(maxPending),
      final_(kind == Jobs::fixed) {
  order_.resize(jobs_.size());
  for (size_t k = 0; k < jobs_.size(); ++k) order_[k] = k;
  sortBig();
  // Provisional jobs may grow: then the pool is full from the start.
  size_t threads = final_ ? std::min(static_cast<size_t>(std::max(workers, 0)), jobs_.size())
                          : static_cast<size_t>(std::max(workers, 1));
  for (size_t i = 0; i < threads; ++i) pool_.emplace_back([this] { run(); });
}

Compressor::~Compressor() {
  end();
}

void Compressor::end() {
  stop();
  for (auto& t : pool_) {
    if (t.joinable()) t.join();
  }
  if (giveBack_) {
    giveBack_ = false;
    returnFreesAtOnce(false);  // a later build keeps its workers' memory between entries again
  }
}

void Compressor::stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    whenDone_ = nullptr;
  }
  work_.notify_all();
}

void Compressor::sortBig() {
  constexpr int64_t kBig = int64_t{1} << 20;
  big_.clear();
  nextBig_ = 0;
  for (size_t j : order_) {
    if (jobs_[j]->Size >= kBig) big_.push_back(j);
  }
  std::stable_sort(big_.begin(), big_.end(),
                   [&](size_t a, size_t b) { return jobs_[a]->Size > jobs_[b]->Size; });
}

void Compressor::retarget(const std::vector<const File*>& jobs) {
  {
    std::lock_guard lock(mu_);
    std::unordered_map<const File*, size_t> known;
    known.reserve(jobs_.size());
    for (size_t j = 0; j < jobs_.size(); ++j) known.emplace(jobs_[j], j);
    std::fill(wanted_.begin(), wanted_.end(), false);
    order_.clear();
    for (const File* f : jobs) {
      auto [it, added] = known.emplace(f, jobs_.size());
      if (added) {
        jobs_.push_back(f);
        slots_.emplace_back();
        started_.push_back(false);
        wanted_.push_back(false);
      }
      wanted_[it->second] = true;
      order_.push_back(it->second);
    }
    left_ = 0;
    for (size_t j = 0; j < jobs_.size(); ++j) {
      if (wanted_[j]) {
        if (!started_[j]) left_ += 1;
      } else if (slots_[j].done) {
        pending_ -= static_cast<int64_t>(slots_[j].bytes.size());
        slots_[j] = Prepared{};
      }
    }
    sortBig();
    next_ = taken_ = 0;
    final_ = true;
  }
  work_.notify_all();
}

Prepared Compressor::take(size_t k) {
  std::unique_lock lock(mu_);
  size_t j = order_[k];
  done_.wait(lock, [&] { return slots_[j].done; });
  Prepared p = std::move(slots_[j]);
  slots_[j] = Prepared{};
  taken_ = k + 1;
  bool held = pending_ > maxPending_;
  pending_ -= static_cast<int64_t>(p.bytes.size());
  // Workers wait on the consumer only while too much is pending; anyone else has work.
  if (held || (taken_ < order_.size() && !started_[order_[taken_]])) work_.notify_all();
  return p;
}

std::optional<size_t> Compressor::pick() {
  if (taken_ < order_.size() && !started_[order_[taken_]]) return order_[taken_];
  if (pending_ > (final_ ? maxPending_ : maxPending_ / 4)) return std::nullopt;
  while (nextBig_ < big_.size() && started_[big_[nextBig_]]) ++nextBig_;
  if (nextBig_ < big_.size()) return big_[nextBig_];
  while (next_ < order_.size() && started_[order_[next_]]) ++next_;
  if (next_ < order_.size()) return order_[next_];
  return std::nullopt;
}

void Compressor::run() {
  Worker w;
  std::unique_lock lock(mu_);
  for (;;) {
    std::optional<size_t> k;
    work_.wait(lock, [&] { return stop_ || (final_ && left_ == 0) || (k = pick()).has_value(); });
    if (stop_ || !k) return;
    started_[*k] = true;
    left_ -= 1;
    running_ += 1;
    // The last job is under way: what the workers free from now on goes back to the system.
    if (final_ && left_ == 0 && !giveBack_) {
      giveBack_ = true;
      returnFreesAtOnce(true);
    }
    const File* f = jobs_[*k];  // retarget may move the list
    lock.unlock();
    Prepared p;
    size_t job = *k;
    // A job dropped or stopped while under way ends at its next piece.
    auto abandon = [this, job] {
      std::lock_guard l(mu_);
      return stop_ || !wanted_[job];
    };
    bool done = prepare(*f, w, p, abandon);
    p.done = true;
    lock.lock();
    running_ -= 1;
    if (done && wanted_[*k]) {
      pending_ += static_cast<int64_t>(p.bytes.size());
      slots_[*k] = std::move(p);
      done_.notify_all();
    }
    doneIfIdle(lock);
  }
}

void Compressor::whenDone(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  whenDone_ = std::move(fn);
  doneIfIdle(lock);
}

void Compressor::doneIfIdle(std::unique_lock<std::mutex>& lock) {
  if (!whenDone_ || stop_ || !final_ || left_ > 0 || running_ > 0) return;
  std::function<void()> fn = std::move(whenDone_);
  whenDone_ = nullptr;
  lock.unlock();
  fn();
  lock.lock();
}

}  // namespace quillo::sitepack
