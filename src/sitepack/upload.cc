#include "sitepack/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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

Error putPack(const net::Client& hc, const std::string& url, const PackFile& pack,
              const ByteFn& onBytes) {
  int fd = ::open(pack.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::other("open " + pack.Path + ": " + std::strerror(errno));
  std::unique_ptr<Reader> file = fdReader(fd, pack.Path);  // closes the file on every path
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
  req.stream->read = [body](char* buf, size_t n) { return body->read(buf, n); };
  req.stream->rewind = [body] { return body->rewind(); };
  auto resp = hc.send(req);  // reads the whole answer, which is then dropped
  if (!resp) return resp.error();
  if ((resp->status >= 200 && resp->status <= 299) || resp->status == 412) return {};
  return Error::other("upload pack: " + resp->statusText());
}

Result<std::vector<std::string>> UploadProgress(const net::Client& hc,
                                                const std::vector<File>& files,
                                                const std::vector<std::string>& missing,
                                                const ProgressFn& progress,
                                                const std::vector<std::string>& urls) {
  return UploadProgress(hc, files, missing, progress, urls, BuildOptions{});
}

Result<std::vector<std::string>> UploadProgress(const net::Client& hc,
                                                const std::vector<File>& files,
                                                const std::vector<std::string>& missing,
                                                const ProgressFn& progress,
                                                const std::vector<std::string>& urls,
                                                const BuildOptions& opts) {
  auto built = BuildPacks(files, missing, opts);
  if (!built) return fail(built.error());
  const std::vector<PackFile> packs = std::move(*built);
  struct Remove {
    const std::vector<PackFile>& p;
    ~Remove() { removePacks(p); }
  } remove{packs};

  if (urls.size() < packs.size()) {
    return fail(Error::other("deploy needs " + std::to_string(packs.size()) +
                             " packs, the server offered " + std::to_string(urls.size()) +
                             " (deploy is over the 1 GB limit)"));
  }

  Progress snap;
  for (const PackFile& p : packs) {
    snap.TotalBytes += p.Size;
    snap.TotalFiles += p.Count;
  }
  std::mutex mu;
  std::vector<int64_t> sent(packs.size(), 0);
  auto byteFn = [&](size_t i) -> ByteFn {
    if (!progress) return {};
    return [&, i](int64_t n) {
      std::lock_guard lock(mu);
      sent[i] += n;
      int64_t bytes = 0, filesSent = 0;
      for (size_t k = 0; k < packs.size(); ++k) {
        bytes += sent[k];
        if (packs[k].Size > 0) filesSent += sent[k] * packs[k].Count / packs[k].Size;
      }
      snap.Bytes = bytes;
      snap.Files = static_cast<int>(filesSent);
      progress(snap);
    };
  };

  std::vector<Error> errs(packs.size());
  Slots slots(kUploadSlots);
  std::vector<std::thread> tasks;
  tasks.reserve(packs.size());
  for (size_t i = 0; i < packs.size(); ++i) {
    slots.acquire();
    tasks.emplace_back([&, i] {
      errs[i] = putPack(hc, urls[i], packs[i], byteFn(i));
      slots.release();
    });
  }
  for (auto& t : tasks) t.join();
  for (const Error& e : errs) {
    if (!e.ok()) return fail(e);
  }
  std::vector<std::string> hashes;
  hashes.reserve(packs.size());
  for (const PackFile& p : packs) hashes.push_back(p.SHA256);
  return hashes;
}

}  // namespace quillo::sitepack
