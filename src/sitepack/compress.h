// Brotli compression of pack entries: one complete stream at quality 6, 22-bit window, generic
// mode, and a pool of workers that compresses the compressible entries of a build ahead of the
// pack writer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "sitepack/file.h"
#include "sitepack/pack_format.h"

namespace quillo::sitepack {

// One complete Brotli stream of `raw` at quality 6, 22-bit window, generic mode.
std::string brotliCompress(std::string_view raw);

// The stored form of one entry, read whole and compressed.
struct Prepared {
  bool done = false;
  Error err;
  uint8_t enc = kEncRaw;
  std::string bytes;  // the stored bytes (the compressed stream, or the raw content)
};

// Compresses `jobs` on `workers` threads; one consumer takes the outcomes back in job order. A
// worker goes on to the next job as soon as it is done with one: the job the consumer waits for
// when nobody has started it, else the largest big job (1 MiB and more) not yet started, so that
// none is left alone at the end, else the next job in order. It waits only when the finished
// entries that the consumer has not taken yet hold more than `maxPending` bytes (the consumer
// is stalled) or when nothing is left to do.
class Compressor {
 public:
  Compressor(const std::vector<const File*>& jobs, int workers,
             int64_t maxPending = int64_t{64} << 20);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // The outcome of job k, waiting for it; jobs must be taken in order.
  Prepared take(size_t k);

 private:
  void run();
  // Under mu_: the job to start next, or none.
  std::optional<size_t> pick();

  const std::vector<const File*>& jobs_;
  std::vector<Prepared> slots_;
  std::vector<std::thread> pool_;
  std::mutex mu_;
  std::condition_variable work_, done_;
  std::vector<bool> started_;
  std::vector<size_t> big_;  // the big jobs, largest first
  size_t nextBig_ = 0;       // in big_
  size_t next_ = 0;          // the next job in order that may not have started
  size_t left_ = 0;          // jobs not started
  size_t taken_ = 0;         // the next job the consumer takes
  int64_t pending_ = 0, maxPending_;
  bool stop_ = false;
};

}  // namespace quillo::sitepack
