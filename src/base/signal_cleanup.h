// What SIGINT and SIGTERM do to a run that holds temporary files.
//
// Files are registered for removal: by a guard for its lifetime (RemoveOnSignal), or by path
// between registerRemoval and unregisterRemoval when the file changes owners (pack files).
//
// A signal that comes while no InterruptScope is alive, or the second signal within one, ends
// the process at once: the handler unlinks every registered path, writes the line
// "quillo: interrupted" to the error stream (when the signal's earlier disposition was the
// default one), then hands the signal on to that earlier disposition (the default one ends the
// process). The first signal within an InterruptScope ends nothing: it only makes
// interrupted() true, so that the work in the scope can stop, remove its files and return an
// error of its own.
//
// Guards, registrations and scopes may be made and dropped on any thread; the handler only
// calls unlink and write.
#pragma once

#include <signal.h>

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

// Registers `path` until unregisterRemoval is called with the same path; the same limits as the
// guard's apply.
void registerRemoval(const std::filesystem::path& path);
void unregisterRemoval(const std::filesystem::path& path);

// Held by a thread while it creates a file and registers it: the signals are blocked on that
// thread, and a handler running on another one waits (up to a second) until the file is
// registered before it removes the registered paths.
class CreatingFile {
 public:
  CreatingFile();
  ~CreatingFile();
  CreatingFile(const CreatingFile&) = delete;
  CreatingFile& operator=(const CreatingFile&) = delete;

 private:
  sigset_t saved_;
};

// Work that stops by itself when interrupted (see above). Scopes may nest; interrupted() turns
// false again when the last one ends.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// True once a signal came within the live InterruptScope.
bool interrupted();

}  // namespace quillo::base
