// The browser sign-in through a real browser: headless Chromium opens the confirmation page,
// the confirm button is clicked, and the login completes. Skipped only where Chromium is not
// installed at all.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using ::testing::HasSubstr;

TEST(LoginChromium, ClickingConfirmSignsIn) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
  if (!haveChromium()) GTEST_SKIP() << "chromium is not installed";
  const std::string script = QUILLO_BROWSER_SCRIPT;
  const std::string driver =
      std::filesystem::path(script).parent_path() / "node_modules/playwright-core/package.json";
  ASSERT_TRUE(std::filesystem::exists(driver))
      << "the browser driver is missing: run scripts/setup (npm ci in tests/browser)";

  Emulator emu;
  Home home;
  Env env = home.env(emu);
  env["QUILLO_BROWSER"] = script;
  env["CHROMIUM_LOG"] = home.path() + "/chromium.log";
  if (const char* shot = std::getenv("QUILLO_TEST_SCREENSHOT")) env["CHROMIUM_SHOT"] = shot;
  RunResult r = runQuillo(env, {"login"});
  // quillo is done once the callback arrived; the browser program finishes on its own.
  auto readLog = [&] {
    std::ifstream in(env["CHROMIUM_LOG"]);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  for (int i = 0; i < 300 && readLog().find("final ") == std::string::npos &&
                  readLog().find("error ") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::stringstream log(readLog());
  ASSERT_EQ(r.status, 0) << r.err << r.out << log.str();

  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Confirm the code ([A-Z]{4}-[A-Z]{4}) in")));
  // The page showed the same code that the terminal printed.
  EXPECT_THAT(log.str(), HasSubstr("code " + m[1].str() + "\n"));
  EXPECT_THAT(log.str(), HasSubstr("final You're signed in. You can close this tab.\n"));
  EXPECT_THAT(r.out, HasSubstr("\nsigned in\n"));
  EXPECT_TRUE(std::filesystem::exists(home.configDir() + "/quillo/token"));

  RunResult who = runQuillo(home.env(emu), {"whoami"});
  EXPECT_THAT(who.out, HasSubstr("Signed in as dev@example.com (quillo login).\n"));
}

}  // namespace
}  // namespace quillo::e2e
