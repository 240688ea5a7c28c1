#include "sitepack/pack.h"

#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/quote.h"
#include "sitepack/compress.h"
#include "sitepack/media.h"
#include "sitepack/scan.h"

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
  int made = 0;
  std::optional<packWriter> open;
  auto close = [&](size_t rest) -> Error {
    auto fin = open->finish();
    open.reset();
    if (!fin) return fin.error();
    made += 1;
    sink.built(std::move(*fin), boundOf(order, rest, opts.maxPackBytes));
    return {};
  };

  Compressor comp(jobs, workers);
  size_t nextJob = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (shouldStop(opts.stop)) return stopped();
    const File* f = order[i];
    Prepared p;
    std::unique_ptr<Reader> raw;
    uint64_t storedLen = static_cast<uint64_t>(f->Size);
    if (nextJob < jobs.size() && jobs[nextJob] == f) {
      p = comp.take(nextJob++);
      if (!p.err.ok()) return p.err;
      storedLen = p.bytes.size();
    } else {
      auto r = f->open();
      if (!r) return r.error();
      raw = std::move(*r);
    }
    if (open && !open->fits(storedLen, opts.maxPackBytes)) {
      if (Error err = close(i); !err.ok()) return err;
    }
    if (!open) {
      if (made >= kMaxPacks) {
        return Error::other("deploy needs more than " + std::to_string(kMaxPacks) +
                            " packs (it is over the 1 GB limit)");
      }
      auto w = packWriter::create(opts.tmpDir);
      if (!w) return w.error();
      open.emplace(std::move(*w));
    }
    Error err = raw ? open->add(f->SHA256, kEncRaw, f->Size, storedLen, nullptr, raw.get())
                    : open->add(f->SHA256, p.enc, f->Size, storedLen, &p.bytes, nullptr);
    if (!err.ok()) return err;
  }
  if (unknown) return Error::other("server asked for unknown hash " + base::quote(*unknown));
  if (open) return close(order.size());
  return {};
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
