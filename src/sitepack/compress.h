// Brotli compression of pack entries: one complete stream at quality 6, 22-bit window, generic
// mode, and a pool of workers that compresses the compressible entries of a build ahead of the
// pack writer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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

// Compresses jobs on `workers` threads; one consumer takes the outcomes back in its order. A
// worker goes on to the next job as soon as it is done with one: the job the consumer waits for
// when nobody has started it, else the largest big job (1 MiB and more) not yet started, so that
// none is left alone at the end, else the next job in order. It waits only when the finished
// entries that the consumer has not taken yet hold more than `maxPending` bytes (the consumer
// is stalled) or when nothing is left to do.
//
// The jobs may be provisional: work begun before the consumer knows what it needs (a deploy
// compresses while it asks the service which contents are missing). retarget then names the
// jobs and their order for good; what was done for others is dropped, what was done for them is
// kept, and the workers stay until then. Until then they stop at a quarter of `maxPending`, so
// that little is spent on contents the service turns out to hold.
class Compressor {
 public:
  enum class Jobs { fixed, provisional };
  Compressor(std::vector<const File*> jobs, int workers, Jobs kind = Jobs::fixed,
             int64_t maxPending = int64_t{64} << 20);
  ~Compressor();  // waits for the jobs under way; starts no other
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // The consumer's jobs from now on, in the order it takes them; a file is known by its record,
  // so the records must be the ones the provisional jobs were made of. Called once, before the
  // first take, when the jobs are provisional.
  void retarget(const std::vector<const File*>& jobs);
  // The outcome of the consumer's job k, waiting for it; jobs must be taken in order.
  Prepared take(size_t k);
  // Calls `fn` once, from a worker or at once, when every job of the consumer is done and no
  // worker is busy any more; not when stopped first.
  void whenDone(std::function<void()> fn);
  // Starts no more jobs: the consumer has given up.
  void stop();
  // Stops, and waits for the jobs under way: once it returns, the workers have let go of their
  // memory.
  void end();

 private:
  void run();
  // Under mu_: the job to start next, or none.
  std::optional<size_t> pick();
  // Under mu_: the big jobs that are wanted, largest first.
  void sortBig();
  // Under `lock` on mu_: calls whenDone's function once the work is over.
  void doneIfIdle(std::unique_lock<std::mutex>& lock);

  std::vector<const File*> jobs_;  // every job ever named, provisional ones first
  std::vector<size_t> order_;      // the consumer's jobs, in its order, as indexes in jobs_
  std::vector<Prepared> slots_;
  std::vector<bool> started_, wanted_;
  std::vector<std::thread> pool_;
  std::mutex mu_;
  std::condition_variable work_, done_;
  std::vector<size_t> big_;  // the big jobs, largest first
  size_t nextBig_ = 0;       // in big_
  size_t next_ = 0;          // in order_: the next job that may not have started
  size_t left_ = 0;          // wanted jobs not started
  size_t taken_ = 0;         // in order_: the next job the consumer takes
  size_t running_ = 0;       // jobs under way
  std::function<void()> whenDone_;
  int64_t pending_ = 0, maxPending_;
  bool final_, stop_ = false;
  bool giveBack_ = false;  // the workers' last frees go back to the system (memory_return.h)
};

}  // namespace quillo::sitepack
