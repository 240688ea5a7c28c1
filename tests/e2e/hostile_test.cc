// Hostile input against the real programs: what an attacker or an unlucky user may send or leave
// lying around must give a clear refusal, never a crash or a hang.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

std::string nestedArrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(HostileJson, DeepRequestBodiesAreRefusedAndTheEmulatorKeepsServing) {
  Emulator emu;
  httplib::Client c(emu.base());
  c.set_read_timeout(20, 0);
  httplib::Headers auth{{"Authorization", "Bearer " + emu.defaultKey()}};
  const std::string deep = "{\"files\":" + nestedArrays(140000) + "}";
  struct Case {
    const char* method;
    const char* path;
  } cases[] = {
      {"POST", "/v1/quillo/sites/deep/deploys:plan"},
      {"POST", "/v1/quillo/sites/deep/deploys"},
      {"POST", "/v1/quillo/sites"},
      {"PUT", "/v1/quillo/sites/deep/access"},
      {"PUT", "/v1/quillo/sites/deep/settings"},
      {"POST", "/_control/faults"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    auto r = std::string(k.method) == "PUT" ? c.Put(k.path, auth, deep, "application/json")
                                            : c.Post(k.path, auth, deep, "application/json");
    ASSERT_TRUE(r) << "no answer: " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 400) << r->body;
  }
  auto plan = c.Post(cases[0].path, auth, deep, "application/json");
  ASSERT_TRUE(plan);
  EXPECT_NE(plan->body.find("The request body nests arrays and objects more than 256 levels deep."),
            std::string::npos)
      << plan->body;
  auto sites = c.Get("/v1/quillo/sites", auth);
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->status, 200);
}

TEST(HostileJson, DeepConfigFileIsRefusedWithItsName) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo not built";
  Emulator emu;
  Home home;
  TempDir work;
  const std::string dir = work.path() + "/site";
  writeFile(dir + "/index.html", "<p>hi</p>");
  const std::string config = work.path() + "/rule.json";
  writeFile(config, "{\"access\":\"public\",\"identity\":" + nestedArrays(65000) + "}");
  Env env = home.env(emu);
  env["QUILLO_TOKEN"] = emu.defaultKey();
  auto r = runQuillo(env, {"deploy", dir, "--site", "deep-config", "--create", "--config", config});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(
      r.err.find(config + ": invalid JSON: arrays and objects nested more than 256 levels deep"),
      std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace quillo::e2e
