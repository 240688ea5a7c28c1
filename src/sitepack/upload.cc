#include "sitepack/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/printable.h"
#include "base/utf8.h"
#include "sitepack/memory_return.h"
#include "sitepack/pack_source.h"

namespace quillo::sitepack {

namespace {

// Wraps a reader so that every read of n > 0 bytes is reported to `on`.
class countReader : public Reader {
 public:
  countReader(Reader& inner, ByteFn on) : inner_(inner), on_(std::move(on)) {}
  Result<size_t> read(char* buf, size_t n) override {
    auto got = inner_.read(buf, n);
    if (got && *got > 0) on_(static_cast<int64_t>(*got));
    return got;
  }
  Error rewind() override { return inner_.rewind(); }

 private:
  Reader& inner_;
  ByteFn on_;
};

// A counting semaphore of the upload slots, taken in pack order.
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}
  void acquire() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

}  // namespace

namespace {

// The store's own words for a refusal: the <Message> of an XML error document, else its
// <Code>, else the first line of a text answer; made safe for the terminal, cut to 200 bytes.
std::string storeReason(std::string_view body) {
  auto element = [&](std::string_view name) -> std::optional<std::string_view> {
    std::string open = "<" + std::string(name) + ">", close = "</" + std::string(name) + ">";
    size_t at = body.find(open);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = body.substr(at + open.size());
    return rest.substr(0, rest.find(close));
  };
  std::string_view why = body.substr(0, body.find('\n'));
  if (auto m = element("Message")) {
    why = *m;
  } else if (auto c = element("Code")) {
    why = *c;
  } else if (why.starts_with("<")) {
    why = {};  // markup without a reason in it
  }
  while (!why.empty() && (why.back() == ' ' || why.back() == '\r')) why.remove_suffix(1);
  return base::terminalSafe(base::cutUTF8(why, 200));
}

}  // namespace

Error putPack(const net::Client& hc, const std::string& url, const PackFile& pack,
              const ByteFn& onBytes, const StopFn& stop) {
  auto opened = openPack(pack);  // closes its files on every path
  if (!opened) return opened.error();
  std::unique_ptr<Reader> file = std::move(*opened);
  std::unique_ptr<Reader> counted;
  Reader* body = file.get();
  if (onBytes) {
    counted = std::make_unique<countReader>(*file, onBytes);
    body = counted.get();
  }

  net::Request req;
  req.method = "PUT";
  req.url = url;
  req.headers = {{"Content-Type", "application/octet-stream"}, {"If-None-Match", "*"}};
  req.stream = std::make_shared<net::BodySource>();
  req.stream->length = pack.Size;
  Error readErr;  // a failure to read the pack, which the transport reports in its own words
  req.stream->read = [body, &stop, &readErr](char* buf, size_t n) -> Result<size_t> {
    if (shouldStop(stop)) return fail(stopped());
    auto got = body->read(buf, n);
    if (!got) readErr = got.error();
    return got;
  };
  req.stream->rewind = [body] { return body->rewind(); };
  req.cancel = [&stop] { return shouldStop(stop); };
  // The address's query is its signature: errors name the address without it.
  req.shownURL = url.substr(0, url.find('?'));
  req.maxAnswer = 64 << 10;
  auto resp = hc.send(req);
  if (!resp) {
    if (shouldStop(stop)) return stopped();
    return readErr.ok() ? resp.error() : readErr;
  }
  if ((resp->status >= 200 && resp->status <= 299) || resp->status == 412) return {};
  std::string why = storeReason(resp->body);
  return Error::other("upload pack: " + resp->statusText() + (why.empty() ? "" : ": " + why));
}

Result<std::vector<std::string>> UploadProgress(const net::Client& hc,
                                                const std::vector<File>& files,
                                                const std::vector<std::string>& missing,
                                                const ProgressFn& progress,
                                                const std::vector<std::string>& urls) {
  return UploadProgress(hc, files, missing, progress, urls, BuildOptions{});
}

namespace {

// One upload: the packs as the builder hands them over, each sent by the dispatcher, in pack
// order, at most four at once, and hashed on a thread of its own once nothing is left to
// compress. Until then the processors are the compression's, and a hash taken then only puts
// off the layout of the last packs; after it, the hashes of those packs leave most processors
// idle. A pack file goes away once it is both hashed and sent, and every pack file left when the
// run ends.
//
// Sending starts only once the packs are sure to fit the addresses and the 16-pack limit (by
// the bound the builder reports), so a deploy that fails for its size sends nothing, as before.
// After a build failure nothing more is started; the uploads under way end on their own.
class uploadRun {
 public:
  uploadRun(const net::Client& hc, const std::vector<std::string>& urls, const ProgressFn& progress,
            const StopFn& stop)
      : hc_(hc),
        urls_(urls),
        progress_(progress),
        stop_(stop),
        limit_(std::min<size_t>(kMaxPacks, urls.size())) {
    packs_.reserve(kMaxPacks);
    hashes_.reserve(kMaxPacks);
    errs_.resize(kMaxPacks);
    users_.resize(kMaxPacks);
    sent_.resize(kMaxPacks);
    dispatcher_ = std::thread([this] { dispatch(); });
  }
  ~uploadRun() {
    ended(Error::other("the upload was abandoned"));
    wait();
  }
  uploadRun(const uploadRun&) = delete;
  uploadRun& operator=(const uploadRun&) = delete;

  PackSink sink() {
    PackSink s;
    s.planned = [this](int entries, PackBound all, bool doomed) {
      {
        std::lock_guard lock(mu_);
        rest_ = all;
        doomed_ = doomed;
      }
      std::lock_guard lock(pmu_);
      snap_.TotalFiles = entries;
      snap_.TotalBytes = all.bytes;
    };
    s.built = [this](PackFile p, PackBound rest) { built(std::move(p), rest); };
    s.compressed = [this] {
      {
        std::lock_guard lock(mu_);
        hashNow_ = true;
      }
      cv_.notify_all();
    };
    return s;
  }

  // The build is over, with `err` when it failed; the caller's thread.
  void ended(Error err) {
    {
      std::lock_guard lock(mu_);
      if (ended_) return;
      ended_ = true;
      hashNow_ = true;
      buildErr_ = std::move(err);
    }
    cv_.notify_all();
  }

  // Once the build has ended: waits for everything, then the outcome in the order of the
  // sequential steps (build, addresses, uploads, hashes).
  Result<std::vector<std::string>> result() {
    wait();
    if (!buildErr_.ok()) return fail(buildErr_);
    if (urls_.size() < packs_.size()) {
      return fail(Error::other("deploy needs " + std::to_string(packs_.size()) +
                               " packs, the server offered " + std::to_string(urls_.size()) +
                               " (deploy is over the 1 GB limit)"));
    }
    for (size_t i = 0; i < packs_.size(); ++i) {
      if (!errs_[i].ok()) return fail(errs_[i]);
    }
    std::vector<std::string> out;
    for (auto& h : hashes_) {
      if (!h) return fail(h.error());
      out.push_back(*h);
    }
    return out;
  }

 private:
  void built(PackFile p, PackBound rest) {
    size_t i;
    {
      std::lock_guard lock(mu_);
      i = packs_.size();
      packs_.push_back(std::move(p));
      hashes_.emplace_back(std::string());
      users_[i] = 2;  // the hash and the upload
      rest_ = rest;
    }
    {
      std::lock_guard lock(pmu_);
      built_ = i + 1;
      builtBytes_ += packs_[i].Size;
      snap_.TotalBytes = builtBytes_ + rest.bytes;
    }
    hashing_.emplace_back([this, i] {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return hashNow_; });
      }
      auto h = hashPack(packs_[i]);
      bool last;
      {
        std::lock_guard lock(mu_);
        hashes_[i] = std::move(h);
        last = release(i);
      }
      if (last) removePack(packs_[i].Path);
    });
    cv_.notify_all();
  }

  // Under mu_: whether pack i may be sent now.
  bool mayStart(size_t i) const {
    return i < packs_.size() && buildErr_.ok() && !doomed_ &&
           packs_.size() + static_cast<size_t>(rest_.packs) <= limit_;
  }

  void dispatch() {
    size_t next = 0;
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return ended_ || mayStart(next); });
      if (!mayStart(next)) return;
      lock.unlock();
      slots_.acquire();
      lock.lock();
      if (!buildErr_.ok()) {
        slots_.release();
        return;
      }
      size_t i = next++;
      tasks_.emplace_back([this, i] {
        Error err = putPack(hc_, urls_[i], packs_[i], byteFn(i), stop_);
        bool last;
        {
          std::lock_guard l(mu_);
          errs_[i] = std::move(err);
          last = release(i);
        }
        slots_.release();
        if (last) removePack(packs_[i].Path);
      });
    }
  }

  ByteFn byteFn(size_t i) {
    if (!progress_) return {};
    return [this, i](int64_t n) {
      std::lock_guard lock(pmu_);
      sent_[i] += n;
      int64_t files = 0;
      for (size_t k = 0; k < built_; ++k) {
        if (packs_[k].Size > 0) files += sent_[k] * packs_[k].Count / packs_[k].Size;
      }
      snap_.Bytes += n;
      snap_.Files = static_cast<int>(files);
      progress_(snap_);
    };
  }

  // Under mu_: one user of pack i is done with it; true for the last one, which removes the
  // file once it has let go of the lock (taking a big file away takes a while).
  bool release(size_t i) { return --users_[i] == 0; }

  void wait() {
    if (dispatcher_.joinable()) dispatcher_.join();
    for (auto& t : tasks_) t.join();
    tasks_.clear();
    for (auto& t : hashing_) t.join();
    hashing_.clear();
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < packs_.size(); ++i) {
      if (users_[i] > 0) removePack(packs_[i].Path);
      users_[i] = 0;
    }
  }

  const net::Client& hc_;
  const std::vector<std::string>& urls_;
  const ProgressFn& progress_;
  const StopFn& stop_;
  const size_t limit_;
  Slots slots_{kUploadSlots};

  std::mutex mu_;  // the packs and their outcomes, the build's state
  std::condition_variable cv_;
  std::vector<PackFile> packs_;  // at most kMaxPacks: the records never move
  std::vector<Result<std::string>> hashes_;
  std::vector<Error> errs_;
  std::vector<int> users_;
  PackBound rest_;
  bool doomed_ = false, ended_ = false;
  bool hashNow_ = false;  // the compression is over, or the build
  Error buildErr_;

  std::mutex pmu_;  // the byte counters and the snapshot; the progress callback runs under it
  std::vector<int64_t> sent_;
  size_t built_ = 0;
  int64_t builtBytes_ = 0;
  Progress snap_;

  std::thread dispatcher_;
  std::vector<std::thread> tasks_, hashing_;
};

}  // namespace

Result<std::vector<std::string>> UploadProgress(
    const net::Client& hc, const std::vector<File>& files, const std::vector<std::string>& missing,
    const ProgressFn& progress, const std::vector<std::string>& urls, const BuildOptions& opts) {
  uploadRun run(hc, urls, progress, opts.stop);
  BuildOptions build = opts;
  build.rawInPlace = true;  // the upload reads big raw content from the files themselves
  run.ended(StreamPacks(files, missing, build, run.sink()));
  returnFreeMemory();  // what the build freed, while the last packs go out
  return run.result();
}

}  // namespace quillo::sitepack
