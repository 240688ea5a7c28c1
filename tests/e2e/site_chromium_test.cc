// The example site deployed with the real quillo and opened in headless Chromium at the address
// the deploy printed, checking what a visitor sees: the stylesheet applied, the image loaded,
// the script run, the about page through its clean address, the not-found page with its status
// and the project file's redirect. A screenshot of the home page is kept under the build folder
// (test-artifacts/launch-notes.png). Skipped only where Chromium is not installed at all.
#include <filesystem>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::EndsWith;

TEST(SiteChromium, TheDeployedExampleSiteIsCompleteInABrowser) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
  if (!haveChromium()) GTEST_SKIP() << "chromium is not installed";
  const fs::path script = QUILLO_VISIT_SCRIPT;
  ASSERT_TRUE(fs::exists(script.parent_path() / "node_modules/playwright-core/package.json"))
      << "the browser driver is missing: run scripts/setup (npm ci in tests/browser)";

  // A copy outside the repository, so that its git checkout doesn't decide anything.
  Emulator emu;
  Home home;
  TempDir work;
  fs::path site = fs::path(work.path()) / "site";
  fs::copy(QUILLO_EXAMPLE_SITE, site, fs::copy_options::recursive);
  Env env = home.env(emu);
  env["QUILLO_TOKEN"] = emu.defaultKey();
  RunResult deploy =
      runQuillo(env, {"deploy", site.string(), "--site", "launch-notes", "--create", "--prod"}, "",
                work.path());
  ASSERT_EQ(deploy.status, 0) << deploy.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(deploy.out, m, std::regex("live at (http://\\S+)\n")))
      << deploy.out;
  const std::string address = m[1];
  EXPECT_EQ(address, emu.siteURL("launch-notes"));

  fs::create_directories(QUILLO_TEST_ARTIFACTS);
  const fs::path shot = fs::path(QUILLO_TEST_ARTIFACTS) / "launch-notes.png";
  fs::remove(shot);
  RunResult visit =
      runProgram("/usr/bin/env", {{"HOME", home.path()}}, {"node", script.string(), address, shot});
  ASSERT_EQ(visit.status, 0) << visit.err;
  json seen = json::parse(visit.out, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << visit.out;

  const json& page = seen["home"];
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(page["title"], "Launch notes");
  // The stylesheet's link colour and page width are applied.
  EXPECT_EQ(page["linkColor"], "rgb(10, 122, 92)");
  EXPECT_EQ(page["bodyMaxWidth"], "672px");
  EXPECT_EQ(page["logoWidth"], 48) << "the logo loaded";
  EXPECT_NE(page["checked"], "just now") << "the page's script ran";
  for (const char* path : {"/css/style.css", "/img/logo.png", "/js/app.js"}) {
    EXPECT_EQ(page["loaded"][path]["status"], 200) << path;
  }
  EXPECT_EQ(page["loaded"]["/css/style.css"]["type"], "text/css; charset=utf-8");
  EXPECT_EQ(page["loaded"]["/css/style.css"]["encoding"], "br") << "the pack's Brotli stream";
  EXPECT_EQ(page["loaded"]["/img/logo.png"]["type"], "image/png");

  EXPECT_EQ(seen["about"]["status"], 200);
  EXPECT_EQ(seen["about"]["title"], "About - Launch notes");
  EXPECT_THAT(seen["about"]["url"].get<std::string>(), EndsWith("/about"));

  EXPECT_EQ(seen["missing"]["status"], 404);
  EXPECT_EQ(seen["missing"]["title"], "Not found - Launch notes");

  EXPECT_EQ(seen["redirect"]["firstStatus"], 301);
  EXPECT_EQ(seen["redirect"]["from"], address + "notes");
  EXPECT_EQ(seen["redirect"]["url"], address);
  EXPECT_EQ(seen["redirect"]["status"], 200);

  EXPECT_GT(fs::file_size(shot), 1000u) << "the screenshot is kept at " << shot;
}

}  // namespace
}  // namespace quillo::e2e
