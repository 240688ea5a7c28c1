// Each request of a deploy meeting each kind of fault the service can show (a refusal with a 5xx,
// a dropped connection, an answer that is not JSON): the run ends with
// status 1 and the sentence below, leaves no pack file in the temporary folder, and never
// reports as done what failed.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string rfc3339In(int seconds) {
  auto t = std::chrono::system_clock::now() + std::chrono::seconds(seconds);
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&tt));
  return buf;
}

struct Case {
  const char* kind;    // the request that meets the fault
  const char* method;  // of that request
  const char* path;  // of that request ("{site}" for the site's name), "*" at the end for any rest
  nlohmann::json fault;  // what the emulator does instead of answering, every time
  const char* says;      // a sentence the error stream must hold
};

// The access rule and the identity are applied once the deploy is done: their failures follow a
// deploy that did happen, and is reported as such.
bool afterTheDeploy(const Case& c) {
  return std::string(c.kind) == "access" || std::string(c.kind) == "identity";
}

const json kServerError = {
    {"status", 503},
    {"body", R"({"error":{"code":"QLX-DOWN","message":"Down for maintenance."}})"}};
const json kDropped = {{"drop", true}};
const json kMalformed = {{"status", 200}, {"body", "{\"deployId\": 7,"}};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(site);
    fs::create_directories(tmp);
    std::ofstream(site + "/index.html") << "<p>hello</p>";
    std::ofstream(site + "/app.js") << std::string(5000, 'j');
    // An access rule and an identity in the project file: both are applied after the deploy.
    std::ofstream(site + "/quillo.json")
        << R"({"site":"fault-site","access":"public","identity":{"name":"Fault Site"}})";
    // A stored sign-in that has lapsed: every run must renew it first.
    emu.createUser("ann@example.com");
    json tok = emu.issueToken("ann@example.com", -60);
    fs::create_directories(home.configDir() + "/quillo");
    std::ofstream(home.configDir() + "/quillo/token") << json{
        {"access_token", tok["access_token"]},
        {"refresh_token", tok["refresh_token"]},
        {"expires_at", rfc3339In(10)},
        {"refresh_expires_at", rfc3339In(3600)}}.dump();
    env = home.env(emu);
    env["TMPDIR"] = tmp;
  }

  Emulator emu;
  Home home;
  TempDir work;
  std::string site = work.path() + "/site", tmp = work.path() + "/tmp";
  Env env;
};

TEST_F(Faults, EveryRequestOfADeployFailsTruthfullyAndLeavesNothing) {
  const char* token = "/auth/realms/quillo/protocol/openid-connect/token";
  const char* down =
      "quillo had a problem on our side. It is safe to try again; if it keeps failing, send us "
      "the reference below.";
  const char* broken = "quillo: invalid JSON: ";
  const char* empty = "\": Empty reply from server";
  const std::string signIn = "Your quillo sign-in has expired. Run: quillo login";
  const Case cases[] = {
      {"renewal", "POST", token, kServerError, "quillo: "},
      {"renewal", "POST", token, kDropped, empty},
      {"renewal", "POST", token, kMalformed, "quillo: "},
      {"plan", "POST", "/v1/quillo/sites/{site}/deploys:plan", kServerError, down},
      {"plan", "POST", "/v1/quillo/sites/{site}/deploys:plan", kDropped, empty},
      {"plan", "POST", "/v1/quillo/sites/{site}/deploys:plan", kMalformed, broken},
      {"begin", "POST", "/v1/quillo/sites/{site}/deploys", kServerError,
       "Couldn't start the deploy: "},
      {"begin", "POST", "/v1/quillo/sites/{site}/deploys", kDropped, empty},
      {"begin", "POST", "/v1/quillo/sites/{site}/deploys", kMalformed, broken},
      {"pack upload", "PUT", "/_objects/packs/*", kServerError, "upload pack: 503 "},
      {"pack upload", "PUT", "/_objects/packs/*", kDropped, "Empty reply from server"},
      {"finish", "POST", "/v1/quillo/sites/{site}/deploys/*", kServerError,
       "Upload finished but we couldn't publish it; nothing changed. Try again."},
      {"finish", "POST", "/v1/quillo/sites/{site}/deploys/*", kDropped,
       "Upload finished but we couldn't publish it; nothing changed. Try again."},
      {"finish", "POST", "/v1/quillo/sites/{site}/deploys/*", kMalformed, broken},
      {"access", "PUT", "/v1/quillo/sites/{site}/access", kServerError, down},
      {"access", "PUT", "/v1/quillo/sites/{site}/access", kDropped, empty},
      {"access", "PUT", "/v1/quillo/sites/{site}/access", kMalformed, broken},
      {"identity", "PUT", "/v1/quillo/sites/{site}/identity", kServerError, down},
      {"identity", "PUT", "/v1/quillo/sites/{site}/identity", kDropped, empty},
      {"identity", "PUT", "/v1/quillo/sites/{site}/identity", kMalformed, broken},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "fault-site-" + std::to_string(n++);
    SCOPED_TRACE(std::string(c.kind) + " " + c.fault.dump());
    json f = c.fault;
    f["method"] = c.method;
    std::string path = c.path;
    if (auto at = path.find("{site}"); at != std::string::npos) path.replace(at, 6, name);
    f["path"] = path;
    f["times"] = 20;  // every retry meets it too
    emu.clearFaults();
    emu.fault(f);
    RunResult r =
        runQuillo(env, {"deploy", site, "--site", name, "--create", "--yes", "--access", "public"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(signIn), std::string::npos) << r.err;  // a fault is not a lapsed sign-in
    EXPECT_EQ(r.err.find("sig="), std::string::npos) << r.err;  // upload addresses stay secret
    // Nothing that failed is shown as done: no result line before the deploy is finished.
    EXPECT_EQ(r.out.find(" uploaded") != std::string::npos, afterTheDeploy(c)) << r.out;
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file was left";
  }
}

}  // namespace
}  // namespace quillo::e2e
