// The machine's own limits for bench/run, measured in process on the files of a folder, and the
// folders of tiny files that show how the time grows with the number of files.
//
//   quillo-bench-sitepack list DIR            deployable files, NUL-separated, on standard output
//   quillo-bench-sitepack compressible DIR    the files that packs compress (NUL-separated)
//   quillo-bench-sitepack limit-hash DIR [REPEAT]
//       SHA-256 (OpenSSL EVP) of every deployable file on all processors this process may use;
//       prints "limit-hash <bytes> <seconds>"
//   quillo-bench-sitepack limit-deploy DIR [REPEAT]
//       the same hashing, plus Brotli quality 6 / 22-bit window of every compressible file, in one
//       pool on all processors; prints "limit-deploy <bytes> <compressible bytes> <seconds>"
// Both take the longest jobs first, the best order for a pool.
//   quillo-bench-sitepack scan DIR [REPEAT]   the client's own scan alone; prints "scan <seconds>"
//   quillo-bench-sitepack tiny DIR COUNT      writes COUNT distinct files of 100 to 300 bytes
//
// The file list comes from the client's own scan, outside the timing. Seconds are the best of
// REPEAT runs (default 3).
#include <brotli/encode.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sitepack/media.h"
#include "sitepack/pack.h"
#include "sitepack/scan.h"
#include "sitepack/sha256.h"

namespace sp = quillo::sitepack;

namespace {

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

sp::Scanned scanOrDie(const std::string& dir) {
  auto got = sp::Scan(dir);
  if (!got) {
    std::fprintf(stderr, "scan: %s\n", got.error().text().c_str());
    std::exit(1);
  }
  return std::move(*got);
}

bool compressible(const sp::File& f) {
  return f.Size >= sp::kMinCompress && f.Size <= sp::kMaxCompress &&
         sp::Compressible(sp::ContentTypeFor(f.Path));
}

// Streams the file through SHA-256.
void hashOne(const std::string& path, char* buf, size_t n) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  sp::Sha256 h;
  for (ssize_t got; (got = ::read(fd, buf, n)) > 0;) h.update(buf, static_cast<size_t>(got));
  ::close(fd);
  (void)h.digest();
}

// Reads the file whole and compresses it into one Brotli stream.
void compressOne(const std::string& path, std::string& raw, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  raw.clear();
  char chunk[1 << 16];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    raw.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
  out.resize(cap);
  BrotliEncoderCompress(sp::kBrotliQuality, sp::kBrotliWindow, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const uint8_t*>(raw.data()), &cap,
                        reinterpret_cast<uint8_t*>(out.data()));
}

struct Job {
  const sp::File* f;
  bool compress;
};

// One pool on every processor over `jobs`, taken in order.
double runPool(const std::vector<Job>& jobs) {
  std::atomic<size_t> next{0};
  auto t0 = std::chrono::steady_clock::now();
  auto work = [&] {
    constexpr size_t kBuf = 256 * 1024;
    std::unique_ptr<char[]> buf(new char[kBuf]);
    std::string raw, out;
    for (size_t i = next++; i < jobs.size(); i = next++) {
      if (jobs[i].compress) {
        compressOne(jobs[i].f->abs, raw, out);
      } else {
        hashOne(jobs[i].f->abs, buf.get(), kBuf);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < sp::processors(); ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return seconds(t0, std::chrono::steady_clock::now());
}

void writeTiny(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    std::filesystem::path p = std::filesystem::path(dir) / ("d" + std::to_string(i / 100)) /
                              ("f" + std::to_string(i) + (i % 3 == 0 ? ".html" : ".png"));
    std::filesystem::create_directories(p.parent_path());
    std::string body = "<p>tiny file " + std::to_string(i) + "</p>\n";
    while (body.size() < static_cast<size_t>(100 + (i * 37) % 200)) body += body;
    body.resize(static_cast<size_t>(100 + (i * 37) % 200));
    std::ofstream(p, std::ios::binary) << body;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s list|compressible|scan|limit-hash|limit-deploy|tiny DIR [N]\n",
                 argv[0]);
    return 2;
  }
  std::string mode = argv[1], dir = argv[2];
  int n = argc > 3 ? std::atoi(argv[3]) : 3;
  if (mode == "tiny") {
    writeTiny(dir, n);
    return 0;
  }
  if (mode == "scan") {
    // The client's own scan (walk and hashing) alone, best of N.
    double best = 1e300;
    for (int i = 0; i < n; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      sp::Scanned got = scanOrDie(dir);
      best = std::min(best,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("scan %.6f\n", best);
    return 0;
  }
  sp::Scanned s = scanOrDie(dir);
  if (mode == "list" || mode == "compressible") {
    for (const auto& f : s.files) {
      if (mode == "list" || compressible(f))
        std::fwrite(f.abs.c_str(), 1, f.abs.size() + 1, stdout);
    }
    return 0;
  }
  if (mode != "limit-hash" && mode != "limit-deploy") {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  // The best order for a pool: the longest jobs first (compressing costs about 25 times as
  // much per byte as hashing), so that no long job is left alone at the end.
  std::vector<Job> jobs;
  int64_t bytes = 0, packBytes = 0;
  for (const auto& f : s.files) {
    jobs.push_back({&f, false});
    bytes += f.Size;
    if (mode == "limit-deploy" && compressible(f)) {
      jobs.push_back({&f, true});
      packBytes += f.Size;
    }
  }
  auto cost = [](const Job& j) { return j.f->Size * (j.compress ? 25 : 1); };
  std::stable_sort(jobs.begin(), jobs.end(),
                   [&](const Job& a, const Job& b) { return cost(a) > cost(b); });
  double best = 1e300;
  for (int i = 0; i < n; ++i) best = std::min(best, runPool(jobs));
  if (mode == "limit-hash") {
    std::printf("limit-hash %lld %.6f\n", static_cast<long long>(bytes), best);
  } else {
    std::printf("limit-deploy %lld %lld %.6f\n", static_cast<long long>(bytes),
                static_cast<long long>(packBytes), best);
  }
  return 0;
}
