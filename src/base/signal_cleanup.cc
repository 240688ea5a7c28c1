#include "base/signal_cleanup.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quillo::base {
namespace {

constexpr size_t kSlots = 64;  // room for the 16 packs of a deploy and every other owner
constexpr size_t kPathMax = 4096;

// A slot is free (0), being filled (1), holds a path the handler may unlink (2), or holds one
// that unregisterRemoval is comparing with its own (3): its path stays as it is until the slot
// is back at 2, so that a slot freed and taken again meanwhile is never read half written.
struct Slot {
  std::atomic<int> state{0};
  char path[kPathMax];
};
std::array<Slot, kSlots> slots;

std::atomic<int> scopes{0};
std::atomic<int> creating{0};
std::atomic<bool> caught{false};

struct sigaction previousInt, previousTerm;

void onSignal(int sig) {
  int saved = errno;
  if (scopes.load(std::memory_order_acquire) > 0 && !caught.exchange(true)) {
    errno = saved;
    return;  // the scope's work stops and cleans up by itself
  }
  // A file being made on another thread is registered within moments; wait for it.
  struct timespec start {
  }, now{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (creating.load(std::memory_order_acquire) > 0) {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 1) break;
    ::sched_yield();
  }
  for (Slot& s : slots) {
    int state = s.state.load(std::memory_order_acquire);
    if (state == 2 || state == 3) ::unlink(s.path);
  }
  struct sigaction& previous = sig == SIGINT ? previousInt : previousTerm;
  if (previous.sa_handler == SIG_DFL) {
    static const char line[] = "quillo: interrupted\n";
    ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
  }
  // The earlier disposition takes the signal once this handler returns (it is blocked here).
  ::sigaction(sig, &previous, nullptr);
  ::raise(sig);
  errno = saved;
}

void installHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  // Reads and writes in progress go on after a first signal that only marks the run interrupted.
  sa.sa_flags = SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &previousInt);
  ::sigaction(SIGTERM, &sa, &previousTerm);
  // A signal that the process was told to ignore stays ignored.
  if (previousInt.sa_handler == SIG_IGN) ::sigaction(SIGINT, &previousInt, nullptr);
  if (previousTerm.sa_handler == SIG_IGN) ::sigaction(SIGTERM, &previousTerm, nullptr);
}

void install() {
  static std::once_flag installed;
  std::call_once(installed, installHandlers);
}

// The slot now holding `path`, or -1 when it could not be registered.
int take(const std::string& p) {
  install();
  if (p.size() >= kPathMax) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    int free = 0;
    if (!slots[i].state.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
    std::memcpy(slots[i].path, p.c_str(), p.size() + 1);
    slots[i].state.store(2, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::filesystem::path& path) : slot_(take(path.native())) {}

RemoveOnSignal::~RemoveOnSignal() {
  if (slot_ < 0) return;
  Slot& s = slots[static_cast<size_t>(slot_)];
  // Freed only once no other thread compares its path, which takes a moment at most.
  for (int held = 2; !s.state.compare_exchange_weak(held, 0, std::memory_order_acq_rel); held = 2) {
    ::sched_yield();
  }
}

void registerRemoval(const std::filesystem::path& path) {
  (void)take(path.native());
}

void unregisterRemoval(const std::filesystem::path& path) {
  const std::string& p = path.native();
  for (Slot& s : slots) {
    // Held while compared, so that its owner cannot free it and another take it meanwhile; one
    // that another thread compares right now is waited for, as it may hold this path.
    int held = 2;
    while (!s.state.compare_exchange_strong(held, 3, std::memory_order_acq_rel) && held == 3) {
      held = 2;
      ::sched_yield();
    }
    if (held != 2) continue;
    bool same = std::strcmp(s.path, p.c_str()) == 0;
    s.state.store(same ? 0 : 2, std::memory_order_release);
    if (same) return;
  }
}

CreatingFile::CreatingFile() {
  install();
  sigset_t block;
  ::sigemptyset(&block);
  ::sigaddset(&block, SIGINT);
  ::sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
  creating.fetch_add(1, std::memory_order_acq_rel);
}

CreatingFile::~CreatingFile() {
  creating.fetch_sub(1, std::memory_order_acq_rel);
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

InterruptScope::InterruptScope() {
  install();
  scopes.fetch_add(1, std::memory_order_acq_rel);
}

InterruptScope::~InterruptScope() {
  if (scopes.fetch_sub(1, std::memory_order_acq_rel) == 1) caught.store(false);
}

bool interrupted() {
  return caught.load(std::memory_order_acquire);
}

}  // namespace quillo::base
