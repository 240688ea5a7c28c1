#include "base/parallel.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillo::base {

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// One caller's run: calls [next, n) are still to start, `done` have returned.
struct run {
  const std::function<void(size_t)>& fn;
  size_t n;
  size_t next = 0;
  size_t done = 0;
};

class pool {
 public:
  // Never destroyed: its threads wait for work until the process ends.
  static pool& get() {
    static pool* p = new pool(static_cast<size_t>(std::max(1, processors() - 1)));
    return *p;
  }

  // The threads start once, at the first run (or startPool), each taking a call as soon as it
  // is up.
  void startThreads() {
    std::call_once(started_, [this] {
      for (size_t i = 0; i < size_; ++i) std::thread([this] { serve(); }).detach();
    });
  }

  void start(size_t n, const std::function<void(size_t)>& fn) {
    run r{fn, n};
    {
      std::lock_guard lock(mu_);
      open_.push_back(&r);
    }
    work_.notify_all();
    startThreads();
    std::unique_lock lock(mu_);
    while (r.next < r.n) {
      size_t k = take(r);
      lock.unlock();
      fn(k);
      lock.lock();
      r.done += 1;
    }
    done_.wait(lock, [&r] { return r.done == r.n; });
  }

 private:
  explicit pool(size_t size) : size_(size) {}

  // Under mu_: claims the next call of r, and closes r once its last call is claimed.
  size_t take(run& r) {
    size_t k = r.next++;
    if (r.next == r.n) open_.erase(std::find(open_.begin(), open_.end(), &r));
    return k;
  }

  void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      work_.wait(lock, [this] { return !open_.empty(); });
      run& r = *open_.front();
      size_t k = take(r);
      lock.unlock();
      r.fn(k);
      lock.lock();
      if (++r.done == r.n) done_.notify_all();
    }
  }

  const size_t size_;
  std::mutex mu_;
  std::condition_variable work_, done_;
  std::deque<run*> open_;  // runs with calls not yet claimed, oldest first
  std::once_flag started_;
};

}  // namespace

void startPool() {
  pool::get().startThreads();
}

void parallelFor(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  if (n == 1) {
    fn(0);
    return;
  }
  pool::get().start(n, fn);
}

}  // namespace quillo::base
