#include "base/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quillo::base {
namespace {

constexpr size_t kSlots = 32;
constexpr size_t kPathMax = 4096;

// A slot is free (0), being filled or emptied (1), or holds a path the handler may unlink (2).
struct Slot {
  std::atomic<int> state{0};
  char path[kPathMax];
};
std::array<Slot, kSlots> slots;

struct sigaction previousInt, previousTerm;

void onSignal(int sig) {
  int saved = errno;
  for (Slot& s : slots) {
    if (s.state.load(std::memory_order_acquire) == 2) ::unlink(s.path);
  }
  // The earlier disposition takes the signal once this handler returns (it is blocked here).
  ::sigaction(sig, sig == SIGINT ? &previousInt : &previousTerm, nullptr);
  ::raise(sig);
  errno = saved;
}

void installHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &previousInt);
  ::sigaction(SIGTERM, &sa, &previousTerm);
  // A signal that the process was told to ignore stays ignored.
  if (previousInt.sa_handler == SIG_IGN) ::sigaction(SIGINT, &previousInt, nullptr);
  if (previousTerm.sa_handler == SIG_IGN) ::sigaction(SIGTERM, &previousTerm, nullptr);
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::filesystem::path& path) {
  static std::once_flag installed;
  std::call_once(installed, installHandlers);
  const std::string& p = path.native();
  if (p.size() >= kPathMax) return;
  for (size_t i = 0; i < kSlots; ++i) {
    int free = 0;
    if (!slots[i].state.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
    std::memcpy(slots[i].path, p.c_str(), p.size() + 1);
    slots[i].state.store(2, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  if (slot_ >= 0) slots[static_cast<size_t>(slot_)].state.store(0, std::memory_order_release);
}

}  // namespace quillo::base
