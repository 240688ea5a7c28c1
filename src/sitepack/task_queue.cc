/*
 * Tasks pass through a deque guarded by mu_ to a single thread, which post() starts on first use
 * and which wakes wait() when the deque runs dry.
 */
#include "sitepack/task_queue.h"

namespace quillo::sitepack {

taskQueue::~taskQueue() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void taskQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  work_.notify_one();
}

void taskQueue::wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

void taskQueue::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
    // Checked after the wake-up, so a stop with tasks still queued runs those first.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
    // Unlocked so that others can post while the task runs; busy_ keeps wait() blocked meanwhile.
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

}  // namespace quillo::sitepack
