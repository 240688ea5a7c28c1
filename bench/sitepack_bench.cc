// Times the folder scan with hashing and the pack building on a folder, for bench/run.
//
//   quillo-bench-sitepack list DIR            deployable files, NUL-separated, on standard output
//   quillo-bench-sitepack compressible DIR    the files that packs compress (NUL-separated)
//   quillo-bench-sitepack hash DIR [REPEAT]   scan and hash; prints "hash <bytes> <seconds>"
//   quillo-bench-sitepack pack DIR [REPEAT]   packs the compressible files; "pack <bytes> <seconds>"
//   quillo-bench-sitepack packall DIR         packs every file; "packall <bytes> <seconds> <packs>"
//
// Seconds are the best of REPEAT runs (default 3). Pack files are removed after each run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sitepack/media.h"
#include "sitepack/pack.h"
#include "sitepack/scan.h"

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

int64_t total(const std::vector<sp::File>& files) {
  int64_t n = 0;
  for (const auto& f : files) n += f.Size;
  return n;
}

double timePacks(const sp::Scanned& s, const std::vector<sp::File>& files, int repeat,
                 size_t* packs) {
  std::vector<std::string> missing;
  for (const auto& f : files) missing.push_back(f.SHA256);
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto built = sp::BuildPacks(s.files, missing);
    auto t1 = std::chrono::steady_clock::now();
    if (!built) {
      std::fprintf(stderr, "pack: %s\n", built.error().text().c_str());
      std::exit(1);
    }
    *packs = built->size();
    sp::removePacks(*built);
    best = std::min(best, seconds(t0, t1));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s list|compressible|hash|pack|packall DIR [REPEAT]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1], dir = argv[2];
  int repeat = argc > 3 ? std::atoi(argv[3]) : 3;
  if (mode == "list" || mode == "compressible") {
    sp::Scanned s = scanOrDie(dir);
    for (const auto& f : s.files) {
      if (mode == "list" || compressible(f)) std::fwrite(f.abs.c_str(), 1, f.abs.size() + 1, stdout);
    }
    return 0;
  }
  if (mode == "hash") {
    double best = 1e300;
    int64_t bytes = 0;
    for (int i = 0; i < repeat; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      sp::Scanned s = scanOrDie(dir);
      auto t1 = std::chrono::steady_clock::now();
      bytes = total(s.files);
      best = std::min(best, seconds(t0, t1));
    }
    std::printf("hash %lld %.6f\n", static_cast<long long>(bytes), best);
    return 0;
  }
  sp::Scanned s = scanOrDie(dir);
  size_t packs = 0;
  if (mode == "pack") {
    std::vector<sp::File> files;
    for (const auto& f : s.files) {
      if (compressible(f)) files.push_back(f);
    }
    double t = timePacks(s, files, repeat, &packs);
    std::printf("pack %lld %.6f %zu\n", static_cast<long long>(total(files)), t, packs);
    return 0;
  }
  if (mode == "packall") {
    double t = timePacks(s, s.files, 1, &packs);
    std::printf("packall %lld %.6f %zu\n", static_cast<long long>(total(s.files)), t, packs);
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
