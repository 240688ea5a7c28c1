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

}  // namespace
}  // namespace quillo::base
