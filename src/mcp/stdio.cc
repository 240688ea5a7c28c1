/*
 * Runs one server over descriptors 0 and 1 while SIGINT and SIGTERM call its interrupt(), reached
 * through a process-wide atomic pointer because a signal handler is passed no context.
 */
#include "mcp/stdio.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace quillo::mcp {
namespace {

std::atomic<Server*> current{nullptr};

extern "C" void onStopSignal(int) {
  if (Server* s = current.load()) s->interrupt();
}

}  // namespace

Error serveStdio(Server& server) {
  std::signal(SIGPIPE, SIG_IGN);
  // Stored before the handlers are installed, so a signal that arrives at once already finds the
  // server.
  current.store(&server);
  struct sigaction act {};
  act.sa_handler = onStopSignal;
  sigemptyset(&act.sa_mask);
  struct sigaction oldInt {
  }, oldTerm{};
  sigaction(SIGINT, &act, &oldInt);
  sigaction(SIGTERM, &act, &oldTerm);

  Error result = server.serve(Streams{0, 1, &std::cerr, kMaxLine});

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  current.store(nullptr);
  return result;
}

}  // namespace quillo::mcp
