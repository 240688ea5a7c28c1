// quillo-emulator: a local stand-in for the hosting service on 127.0.0.1.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "emulator/core/bootstrap.h"

int main(int argc, char** argv) {
  using namespace quillo::emulator;
  // Each request runs on one of many pool threads; with an allocation arena each, a large
  // request's memory stays with the thread that served it, and the next large one grows a fresh
  // heap elsewhere (a deploy of 20,000 files: 330 MB instead of 60-90 MB).
  mallopt(M_ARENA_MAX, 2);
  std::vector<std::string> args(argv + 1, argv + argc);
  bool help = false;
  auto cfg = parseFlags(args, help);
  if (help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (!cfg) {
    std::fprintf(stderr, "quillo-emulator: %s", cfg.error().text().c_str());
    return 2;
  }

  // SIGTERM and SIGINT end the server in an orderly way; a peer that goes away mid-answer must
  // not end the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto prepared = prepare(*cfg);
  if (!prepared) {
    std::fprintf(stderr, "quillo-emulator: %s\n", prepared.error().text().c_str());
    return 1;
  }
  Server& server = *prepared->server;
  if (auto e = server.bind(); !e.ok()) {
    std::fprintf(stderr, "quillo-emulator: %s\n", e.text().c_str());
    return 1;
  }
  std::fputs(startBanner(server.base(), prepared->defaultKey).c_str(), stdout);
  std::fflush(stdout);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  });
  server.run();
  // run() also returns when listening fails; wake the waiter so it can be joined.
  // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread): the waiter takes SIGTERM in sigwait
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}
