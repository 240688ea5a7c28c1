// A thread of its own that runs tasks one after the other in the order they were posted, started
// with the first task. The pack builder gives one to each pack for the copies of its big raw
// entries, which go on while the builder lays out the entries after them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillo::sitepack {

class taskQueue {
 public:
  taskQueue() = default;
  ~taskQueue();  // runs what is posted, then ends the thread
  taskQueue(const taskQueue&) = delete;
  taskQueue& operator=(const taskQueue&) = delete;

  // Any thread.
  void post(std::function<void()> task);
  // Returns once every task posted before has run.
  void wait();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable work_, idle_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace quillo::sitepack
