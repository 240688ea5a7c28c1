#include "sitepack/pack.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/quote.h"
#include "sitepack/compress.h"
#include "sitepack/media.h"
#include "sitepack/pack_fill.h"
#include "sitepack/pack_source.h"
#include "sitepack/scan.h"
#include "sitepack/task_queue.h"

namespace quillo::sitepack {

namespace {

bool inCompressRange(const File& f) {
  return f.Size >= kMinCompress && f.Size <= kMaxCompress && Compressible(ContentTypeFor(f.Path));
}

// The packs that order[from...] makes with every entry stored raw, closed by the rule of
// packWriter::fits.
PackBound boundOf(const std::vector<const File*>& order, size_t from, int64_t limit) {
  PackBound b;
  bool open = false;
  int64_t stored = 0, entries = 0;
  for (size_t i = from; i < order.size(); ++i) {
    int64_t s = order[i]->Size;
    if (open && packSize(entries + 1, stored + s) > limit) {
      b.bytes += packSize(entries, stored);
      b.packs += 1;
      open = false;
    }
    if (!open) {
      open = true;
      stored = entries = 0;
    }
    stored += s;
    entries += 1;
  }
  if (open) {
    b.bytes += packSize(entries, stored);
    b.packs += 1;
  }
  return b;
}

// How many big raw entries may wait for their copy with their file held open.
constexpr int kHeldOpen = 256;

// The steps of one entry in the one-entry-at-a-time algorithm, in their order: its stored form is
// read (or compressed), the pack before it is closed when the entry does not fit, a new pack is
// opened, the entry is written.
enum class step { take, close, open, add };

// The packs of one build from their first entry until they are whole, and the build's first
// failure. The caller's thread lays the entries out; the content of big raw entries is copied into
// its room by a thread of each pack's own (writes into one file take its lock in turn, so one
// thread a pack is what pays, and packs fill side by side). A pack goes to the sink, in pack
// order, as soon as its layout is sealed, with a PackFill through which its readers follow the
// copies still under way. Of several failures the build reports the one that the
// one-entry-at-a-time algorithm meets first (by entry, then by step): the one it would have
// reported, as it would have stopped there. A pack that algorithm would not have finished is not
// handed over, or, when it was already, given up: its readers fail.
class packRun {
 public:
  packRun(const PackSink& sink, const std::vector<const File*>& order, int64_t limit)
      : sink_(sink), order_(order), limit_(limit) {}
  ~packRun() { waitFills(); }
  packRun(const packRun&) = delete;
  packRun& operator=(const packRun&) = delete;

  void fail(size_t at, step s, Error err) {
    std::lock_guard lock(mu_);
    failLocked(at, s, std::move(err));
  }
  bool failed() {
    std::lock_guard lock(mu_);
    return !err_.ok();
  }
  // Once the fills have ended: the first failure, if any.
  Error result() {
    waitFills();
    std::lock_guard lock(mu_);
    return err_;
  }

  // A new pack; its writer stays the caller's until sealed.
  packWriter& opened(packWriter w) {
    std::lock_guard lock(mu_);
    return packs_.emplace_back(std::move(w)).w;
  }
  // Copies `from`, the file of entry `at`, into `slot` of the newest pack, behind the copies
  // posted before. Few files wait for their copy held open: the others are closed now and opened
  // again when their turn comes.
  void fillLater(size_t at, RawSlot slot, std::unique_ptr<Reader> from) {
    pending* p;
    {
      std::lock_guard lock(mu_);
      p = &packs_.back();
      p->slots.push_back(slot.start());
      if (heldOpen_ < kHeldOpen) {
        heldOpen_ += 1;
      } else {
        from.reset();
      }
    }
    p->filler.post([this, p, at, slot = std::move(slot),
                    from = std::shared_ptr<Reader>(std::move(from))]() mutable {
      Error err;
      step s = step::add;
      bool held = from != nullptr;
      if (!from) {
        auto r = order_[at]->open();
        if (r) {
          from = std::move(*r);
        } else {
          err = r.error();
          s = step::take;
        }
      }
      if (from) err = fill(slot, *from);
      from.reset();
      std::lock_guard lock(mu_);
      if (held) heldOpen_ -= 1;
      if (!err.ok()) failLocked(at, s, std::move(err));
      p->filled += 1;
      advance(*p);
    });
  }
  // The newest pack is sealed; its entries end before entry `end`. It goes to the sink unless an
  // entry of it failed.
  void sealed(size_t end) {
    std::lock_guard lock(mu_);
    pending& p = packs_.back();
    p.sealed = true;
    p.end = end;
    if (hit(p)) return;
    PackFile out = p.w.release();
    p.size = static_cast<uint64_t>(out.Size);
    if (p.filled < p.slots.size()) {
      p.fill = std::make_shared<PackFill>(p.size);
      out.Fill = p.fill;
    }
    p.handed = true;
    advance(p);
    sink_.built(std::move(out), boundOf(order_, end, limit_));
  }

 private:
  struct pending {
    explicit pending(packWriter pw) : w(std::move(pw)) {}
    packWriter w;  // removes the file unless the pack was handed over
    taskQueue filler;
    std::vector<uint64_t> slots;  // where the bytes of each slot start, in order
    size_t filled = 0;            // slots filled, the first ones: the filler goes in order
    bool sealed = false, handed = false, whole = false;
    size_t end = 0;
    uint64_t size = 0;
    std::shared_ptr<PackFill> fill;  // for its readers, while slots are left to fill
  };

  void waitFills() {
    // The deque's elements stay where they are; only this thread adds to it.
    for (pending& p : packs_) p.filler.wait();
  }

  // Under mu_: whether the recorded failure is one that pack `p` would not have outlived.
  bool hit(const pending& p) const {
    return !err_.ok() && std::pair(failAt_, failStep_) <= std::pair(p.end, step::close);
  }

  void failLocked(size_t at, step s, Error err) {
    if (!err_.ok() && std::pair(failAt_, failStep_) <= std::pair(at, s)) return;
    failAt_ = at;
    failStep_ = s;
    err_ = std::move(err);
    for (pending& p : packs_) {
      if (p.handed && !p.whole && p.fill && hit(p)) p.fill->giveUp(err_);
    }
  }

  // Under mu_: tells the readers of a handed pack how far it is written, and closes it once it
  // is whole.
  void advance(pending& p) {
    if (!p.handed || p.whole) return;
    if (p.filled < p.slots.size()) {
      if (p.fill) p.fill->advance(p.slots[p.filled]);
      return;
    }
    p.whole = true;
    if (Error err = p.w.close(); !err.ok()) failLocked(p.end, step::close, err);
    if (p.fill) p.fill->advance(p.size);
  }

  const PackSink& sink_;
  const std::vector<const File*>& order_;
  const int64_t limit_;
  std::mutex mu_;
  std::deque<pending> packs_;
  int heldOpen_ = 0;
  Error err_;
  size_t failAt_ = 0;
  step failStep_ = step::take;
};

}  // namespace

Error StreamPacks(const std::vector<File>& files, const std::vector<std::string>& missing,
                  const BuildOptions& opts, const PackSink& sink) {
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
  if (sink.planned) {
    sink.planned(static_cast<int>(order.size()), boundOf(order, 0, opts.maxPackBytes),
                 unknown.has_value());
  }

  int workers = opts.workers > 0 ? opts.workers : processors();
  packRun run(sink, order, opts.maxPackBytes);
  std::optional<Compressor> own;
  Compressor& comp = opts.ahead != nullptr ? *opts.ahead : own.emplace(jobs, workers);
  if (opts.ahead != nullptr) opts.ahead->retarget(jobs);
  struct stopAtEnd {
    Compressor& c;
    ~stopAtEnd() { c.end(); }
  } stopper{comp};
  if (sink.compressed) comp.whenDone(sink.compressed);
  size_t nextJob = 0;
  int made = 0;
  packWriter* open = nullptr;
  size_t i = 0;
  for (; i < order.size() && !run.failed(); ++i) {
    if (shouldStop(opts.stop)) {
      run.fail(i, step::take, stopped());
      break;
    }
    const File* f = order[i];
    Prepared p;
    std::unique_ptr<Reader> raw;
    uint64_t storedLen = static_cast<uint64_t>(f->Size);
    if (nextJob < jobs.size() && jobs[nextJob] == f) {
      p = comp.take(nextJob++);
      if (!p.err.ok()) {
        run.fail(i, step::take, p.err);
        break;
      }
      storedLen = p.bytes.size();
    } else {
      auto r = f->open();
      if (!r) {
        run.fail(i, step::take, r.error());
        break;
      }
      raw = std::move(*r);
    }
    if (open != nullptr && !open->fits(storedLen, opts.maxPackBytes)) {
      if (Error err = open->seal(); !err.ok()) {
        run.fail(i, step::close, err);
        break;
      }
      run.sealed(i);
      open = nullptr;
    }
    if (open == nullptr) {
      if (made >= kMaxPacks) {
        run.fail(i, step::open,
                 Error::other("deploy needs more than " + std::to_string(kMaxPacks) +
                              " packs (it is over the 1 GB limit)"));
        break;
      }
      auto w = packWriter::create(opts.tmpDir);
      if (!w) {
        run.fail(i, step::open, w.error());
        break;
      }
      open = &run.opened(std::move(*w));
      made += 1;
    }
    if (raw && raw->fd() >= 0 && storedLen >= kFillMin) {
      if (opts.rawInPlace) {
        SourceSpan span;
        auto inPlace = leaveInPlace(*f, *raw, span);
        Error err = inPlace ? Error() : inPlace.error();
        if (err.ok() && *inPlace) {
          raw.reset();
          err = open->leaveOut(f->SHA256, span);
          if (err.ok()) continue;
        }
        if (!err.ok()) {
          run.fail(i, step::add, err);
          break;
        }
      }
      auto slot = open->reserve(f->SHA256, storedLen);
      if (!slot) {
        run.fail(i, step::add, slot.error());
        break;
      }
      run.fillLater(i, std::move(*slot), std::move(raw));
      continue;
    }
    Error err = raw ? open->add(f->SHA256, kEncRaw, f->Size, storedLen, nullptr, raw.get())
                    : open->add(f->SHA256, p.enc, f->Size, storedLen, &p.bytes, nullptr);
    if (!err.ok()) {
      run.fail(i, step::add, err);
      break;
    }
  }
  if (i == order.size() && !run.failed()) {
    if (unknown) {
      run.fail(i, step::take,
               Error::other("server asked for unknown hash " + base::quote(*unknown)));
    } else if (open != nullptr) {
      if (Error err = open->seal(); !err.ok()) {
        run.fail(i, step::close, err);
      } else {
        run.sealed(i);
      }
    }
  }
  return run.result();
}

std::unique_ptr<Compressor> CompressAhead(const std::vector<File>& files, int workers) {
  std::vector<const File*> jobs;
  std::unordered_set<std::string_view> seen;
  for (const File& f : files) {
    if (seen.insert(f.SHA256).second && inCompressRange(f)) jobs.push_back(&f);
  }
  if (jobs.empty()) return nullptr;
  return std::make_unique<Compressor>(std::move(jobs), workers > 0 ? workers : processors(),
                                      Compressor::Jobs::provisional);
}

Result<std::vector<PackFile>> BuildPacks(const std::vector<File>& files,
                                         const std::vector<std::string>& missing,
                                         const BuildOptions& opts) {
  // Each pack is hashed on a thread of its own while the next ones are written.
  // A build makes at most kMaxPacks packs, so the records stay where the threads see them.
  std::vector<PackFile> packs;
  std::vector<std::thread> hashing;
  std::vector<Result<std::string>> hashes;
  packs.reserve(kMaxPacks);
  hashes.reserve(kMaxPacks);
  PackSink sink;
  sink.built = [&](PackFile p, PackBound) {
    packs.push_back(std::move(p));
    hashes.emplace_back(std::string());
    hashing.emplace_back([&p = packs.back(), &h = hashes.back()] { h = hashPack(p); });
  };
  Error err = StreamPacks(files, missing, opts, sink);
  for (auto& t : hashing) t.join();
  for (PackFile& p : packs) p.Fill.reset();  // whole by now
  for (size_t i = 0; err.ok() && i < packs.size(); ++i) {
    if (!hashes[i])
      err = hashes[i].error();
    else
      packs[i].SHA256 = std::move(*hashes[i]);
  }
  if (!err.ok()) {
    removePacks(packs);
    return fail(err);
  }
  return packs;
}

}  // namespace quillo::sitepack
