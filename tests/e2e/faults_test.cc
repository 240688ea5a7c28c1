// Each request of a deploy meeting each kind of fault the service can show (a refusal with a 5xx,
// a dropped connection, an answer slower than the client's time limit, an answer that is not
// JSON): the run ends with status 1 and the sentence below, leaves no pack file in the temporary
// folder, never reports as done what failed, and sends a request that may not be repeated (a
// begin, a create) only once.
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
  int sends = 0;         // how often the request may reach the service; 0: not counted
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
// The answer comes, but long after the client's time limit (kLimit, given to the runs that meet
// it; the others keep the default, so that no ordinary request of theirs can be late).
const char* kLimit = "2s";
const json kSlow = {{"delayMs", 5000}};
const json kMalformed = {{"status", 200}, {"body", "{\"deployId\": 7,"}};

// How many of the logged requests were `method` on `path` ("*" at its end for any rest).
int sent(const json& log, const std::string& method, const std::string& path) {
  const bool prefix = path.ends_with('*');
  const std::string stem = prefix ? path.substr(0, path.size() - 1) : path;
  int n = 0;
  for (const auto& r : log) {
    const std::string p = r["path"];
    if (r["method"] == method && (prefix ? p.starts_with(stem) : p == stem)) ++n;
  }
  return n;
}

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
  const char* late = "\": timed out after 2s, the time limit of one request (QUILLO_HTTP_TIMEOUT)";
  const char* unpublished =
      "Upload finished but we couldn't publish it; nothing changed. Try again.";
  const char* begin = "/v1/quillo/sites/{site}/deploys";
  const std::string signIn = "Your quillo sign-in has expired. Run: quillo login";
  const Case cases[] = {
      {"renewal", "POST", token, kServerError, "quillo: "},
      {"renewal", "POST", token, kDropped, empty},
      {"renewal", "POST", token, kSlow, late},
      {"renewal", "POST", token, kMalformed, "quillo: "},
      {"create", "POST", "/v1/quillo/sites", kDropped, empty, 1},
      {"create", "POST", "/v1/quillo/sites", kSlow, late, 1},
      {"plan", "POST", "/v1/quillo/sites/{site}/deploys:plan", kServerError, down},
      {"plan", "POST", "/v1/quillo/sites/{site}/deploys:plan", kDropped, empty},
      {"plan", "POST", "/v1/quillo/sites/{site}/deploys:plan", kSlow, late},
      {"plan", "POST", "/v1/quillo/sites/{site}/deploys:plan", kMalformed, broken},
      {"begin", "POST", begin, kServerError, "Couldn't start the deploy: "},
      {"begin", "POST", begin, kDropped, empty, 1},
      {"begin", "POST", begin, kSlow, late, 1},
      {"begin", "POST", begin, kMalformed, broken},
      {"pack upload", "PUT", "/_objects/packs/*", kServerError, "upload pack: 503 "},
      {"pack upload", "PUT", "/_objects/packs/*", kDropped, "Empty reply from server"},
      {"pack upload", "PUT", "/_objects/packs/*", kSlow, late},
      {"finish", "POST", "/v1/quillo/sites/{site}/deploys/*", kServerError, unpublished},
      // A finish may be sent again (the service answers it as it did the first); it is, once.
      {"finish", "POST", "/v1/quillo/sites/{site}/deploys/*", kDropped, unpublished, 2},
      {"finish", "POST", "/v1/quillo/sites/{site}/deploys/*", kSlow, unpublished, 2},
      {"finish", "POST", "/v1/quillo/sites/{site}/deploys/*", kMalformed, broken},
      {"access", "PUT", "/v1/quillo/sites/{site}/access", kServerError, down},
      {"access", "PUT", "/v1/quillo/sites/{site}/access", kDropped, empty},
      {"access", "PUT", "/v1/quillo/sites/{site}/access", kSlow, late},
      {"access", "PUT", "/v1/quillo/sites/{site}/access", kMalformed, broken},
      {"identity", "PUT", "/v1/quillo/sites/{site}/identity", kServerError, down},
      {"identity", "PUT", "/v1/quillo/sites/{site}/identity", kDropped, empty},
      {"identity", "PUT", "/v1/quillo/sites/{site}/identity", kSlow, late},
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
    emu.clearRequests();
    emu.fault(f);
    Env runEnv = env;
    if (c.fault == kSlow) runEnv["QUILLO_HTTP_TIMEOUT"] = kLimit;
    RunResult r = runQuillo(
        runEnv, {"deploy", site, "--site", name, "--create", "--yes", "--access", "public"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(signIn), std::string::npos) << r.err;  // a fault is not a lapsed sign-in
    EXPECT_EQ(r.err.find("sig="), std::string::npos) << r.err;  // upload addresses stay secret
    // Nothing that failed is shown as done: no result line before the deploy is finished.
    EXPECT_EQ(r.out.find(" uploaded") != std::string::npos, afterTheDeploy(c)) << r.out;
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file was left";
    if (c.sends > 0) {
      EXPECT_EQ(sent(emu.requests(), c.method, path), c.sends) << "sent again behind the user";
    }
  }
}

}  // namespace
}  // namespace quillo::e2e
