#include "base/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
