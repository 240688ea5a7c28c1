// Files to remove when SIGINT or SIGTERM ends the process before their owner could. A guard
// registers a path for its lifetime; the signal handler unlinks every registered path, then
// hands the signal on to the handler that was there before (the default one ends the process).
// Guards may be made and dropped on any thread; the handler only calls unlink.
#pragma once

#include <filesystem>

namespace quillo::base {

class RemoveOnSignal {
 public:
  // Registers `path` (installing the handlers on first use). A path longer than the table's
  // slots hold, or more guards than it has slots, goes unregistered: the file then stays only
  // if such a signal comes.
  explicit RemoveOnSignal(const std::filesystem::path& path);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace quillo::base
