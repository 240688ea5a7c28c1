// The harness's own promises that the client tests lean on: a clean environment, whole output on
// both streams without a stall, standard input fed, the exit status, the working folder.
#include <gtest/gtest.h>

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
