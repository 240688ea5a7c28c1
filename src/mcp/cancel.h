// A cancellation token: the server sets it when the client cancels a call (or the server is
// interrupted), and a handler polls it between steps of long work, such as a folder scan or a
// pack upload, to stop early. Copies share one flag; any thread may read or set it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace quillo::mcp {

class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  bool cancelled() const { return flag_->load(std::memory_order_acquire); }
  void cancel() const { flag_->store(true, std::memory_order_release); }

  // The token as a plain predicate, for code that knows nothing of MCP.
  std::function<bool()> asCheck() const {
    return [flag = flag_] { return flag->load(std::memory_order_acquire); };
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quillo::mcp
