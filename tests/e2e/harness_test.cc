// The harness's own promises that the client tests lean on: a clean environment, whole output on
// both streams without a stall, standard input fed, the exit status, the working folder, and how
// a program run in the background ended.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

TEST(HarnessRun, CleanEnvironmentStdinStatusAndFolder) {
  TempDir dir;
  auto r =
      runProgram("/bin/sh", {{"ONLY", "this"}},
                 {"-c", "env | sort; pwd; cat; echo oops >&2; exit 3"}, "from stdin\n", dir.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_NE(r.out.find("ONLY=this\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PATH="), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HOME="), std::string::npos) << "nothing of the test's own environment";
  EXPECT_NE(r.out.find(std::filesystem::canonical(dir.path()).string() + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("from stdin\n"), std::string::npos);
}

TEST(HarnessRun, LargeOutputOnBothStreamsAndLargeInput) {
  // Far more than a pipe holds, on both streams at once, while input is still being fed.
  std::string input(1 << 20, 'i');
  auto r = runProgram("/bin/sh", {},
                      {"-c",
                       "head -c 2000000 /dev/zero >&2 & head -c 3000000 /dev/zero; wait; "
                       "wc -c >&2"},
                      input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 3000000u);
  EXPECT_EQ(r.err.size(), 2000000u + std::to_string(input.size()).size() + 1);
}

// An exit with a signal's number is not taken for the signal, nor the other way round.
TEST(HarnessBackground, TellsAnExitFromASignal) {
  struct Case {
    std::string script;
    int status, signal;
  } cases[] = {
      {"exit 3", 3, 0},
      {"exit 143", 143, 0},
      {"kill -TERM $$", -1, SIGTERM},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Background run("/bin/sh", {}, {"-c", "echo started; " + c.script}, dir.path());
    RunResult r = run.wait();
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
    EXPECT_EQ(r.out, "started\n") << c.script;
  }
  // A signal sent from the test ends a program that would otherwise run on.
  TempDir dir;
  Background run("/bin/sh", {}, {"-c", "exec sleep 30"}, dir.path());
  EXPECT_TRUE(run.running());
  run.signal(SIGINT);
  RunResult r = run.wait();
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGINT);
}

TEST(HarnessHome, EnvPointsAtTheEmulator) {
  Emulator emu;
  Home home;
  Env env = home.env(emu);
  EXPECT_EQ(env["QUILLO_API"], emu.base());
  EXPECT_EQ(env["QUILLO_AUTH"], emu.base() + "/auth/realms/quillo");
  EXPECT_EQ(env["XDG_CONFIG_HOME"], home.path() + "/.config");
  EXPECT_TRUE(std::filesystem::is_directory(home.configDir()));
  EXPECT_EQ(env["QUILLO_NO_UPDATE_CHECK"], "1");
}

}  // namespace
}  // namespace quillo::e2e
