#include "base/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const char* name) {
  return fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
}

void touch(const fs::path& p) {
  std::ofstream(p) << "partial";
}

TEST(RemoveOnSignal, TheSignalRemovesRegisteredFilesAndStillEndsTheProcess) {
  for (int sig : {SIGINT, SIGTERM}) {
    fs::path held = scratch("quillo-signal-held"), dropped = scratch("quillo-signal-dropped");
    touch(held);
    touch(dropped);
    EXPECT_EXIT(
        {
          RemoveOnSignal keep(held);
          { RemoveOnSignal gone(dropped); }  // its guard ended: no longer the handler's to remove
          ::raise(sig);
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_FALSE(fs::exists(held)) << sig;
    EXPECT_TRUE(fs::exists(dropped)) << sig;
    fs::remove(dropped);
  }
}

TEST(RemoveOnSignal, PathsRegisteredByNameAreRemovedUntilUnregistered) {
  fs::path held = scratch("quillo-signal-named"), handed = scratch("quillo-signal-handed");
  touch(held);
  touch(handed);
  EXPECT_EXIT(
      {
        registerRemoval(held);
        registerRemoval(handed);
        unregisterRemoval(handed);  // its owner removed it, or keeps it
        ::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "^quillo: interrupted\n$");
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::exists(handed));
  fs::remove(handed);
}

// Threads register and unregister paths of their own side by side, as the packs of a deploy come
// and go: each unregistering finds its own path among slots that others free and take again
// meanwhile (ThreadSanitizer watches that no path is read while it is written), and every slot
// is free again at the end.
TEST(RemoveOnSignal, RegisteringFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        fs::path p = "/nonexistent/quillo-slot-" + std::to_string(t) + "-" + std::to_string(i);
        registerRemoval(p);
        { RemoveOnSignal guard(p.string() + ".guarded"); }
        unregisterRemoval(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every slot is free again: all 64 take a file, and the signal removes each.
  std::vector<fs::path> files;
  for (int i = 0; i < 64; ++i) {
    files.push_back(scratch(("quillo-signal-slot-" + std::to_string(i)).c_str()));
    touch(files.back());
  }
  EXPECT_EXIT(
      {
        for (const fs::path& f : files) registerRemoval(f);
        ::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  for (const fs::path& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  for (const fs::path& f : files) fs::remove(f);
}

TEST(InterruptScope, FirstSignalOnlyMarksTheRunAndTheSecondEndsItAtOnce) {
  fs::path held = scratch("quillo-signal-scope");
  touch(held);
  EXPECT_EXIT(
      {
        RemoveOnSignal keep(held);
        InterruptScope scope;
        ::raise(SIGINT);
        // Still running, the file still there, and the work told to stop.
        if (!interrupted() || !fs::exists(held)) std::_Exit(3);
        ::raise(SIGINT);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "^quillo: interrupted\n$");
  EXPECT_FALSE(fs::exists(held));

  // Work that stopped and returned ends its scope; the next run within a scope starts afresh.
  EXPECT_EXIT(
      {
        {
          InterruptScope first;
          ::raise(SIGTERM);
        }
        InterruptScope second;
        std::_Exit(interrupted() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillo::base
