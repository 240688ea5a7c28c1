// Ctrl-C and SIGTERM in the middle of a deploy: the run ends non-zero with one line saying so,
// nothing is published, and no pack file stays in the temporary folder.
#include <signal.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of compressible text files: about 2 s of Brotli work on two processors, so that a
// signal sent when the first pack file appears lands while packs are being built.
void writeBigSite(const std::string& dir) {
  static const char* words[] = {"alpha ",  "quillo ", "deploy ", "static ", "site ", "pack ",
                                "brotli ", "index ",  "hash ",   "upload ", "\n",    "<p>"};
  std::mt19937 rng(7);
  for (int i = 0; i < 48; ++i) {
    std::string text;
    text.reserve(2 << 20);
    while (text.size() < (2u << 20)) text += words[rng() % std::size(words)];
    std::ofstream(dir + "/page" + std::to_string(i) + ".html", std::ios::binary) << text;
  }
}

std::string lastLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return "(no line end)";
  size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     text.size() - 1 - (start == std::string::npos ? 0 : start + 1));
}

int packFiles(const std::string& tmp) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(tmp)) {
    n += e.path().filename().string().starts_with("quillo-pack-");
  }
  return n;
}

// Waits up to 30 s for `ready` while the run goes on.
template <class F>
bool waitUntil(Background& run, F ready) {
  auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end && run.running()) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(site);
    fs::create_directories(tmp);
    writeBigSite(site);
    env = home.env(emu);
    env["QUILLO_TOKEN"] = emu.defaultKey();
    env["TMPDIR"] = tmp;
  }

  // The site was not made live, and nothing of the run is left in the temporary folder.
  void expectNothingLeft() {
    EXPECT_EQ(packFiles(tmp), 0);
    EXPECT_TRUE(fs::is_empty(tmp));
    httplib::Client c(emu.base());
    auto got =
        c.Get("/v1/quillo/sites/big-site", {{"Authorization", "Bearer " + emu.defaultKey()}});
    ASSERT_TRUE(got);
    auto answer = nlohmann::json::parse(got->body, nullptr, false);
    EXPECT_EQ(answer["site"].value("liveDeployId", ""), "") << got->body;
  }

  Emulator emu;
  Home home;
  TempDir work;
  std::string site = work.path() + "/site", tmp = work.path() + "/tmp";
  Env env;
  const std::vector<std::string> deploy = {"deploy",   site,       "--site",
                                           "big-site", "--create", "--yes"};
};

TEST_F(Interrupt, SignalDuringPackingRemovesThePacksAndSaysSo) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Background run(env, deploy, work.path());
    ASSERT_TRUE(waitUntil(run, [&] { return packFiles(tmp) > 0; })) << run.wait().err;
    run.signal(sig);
    RunResult r = run.wait();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lastLine(r.err), "Interrupted; nothing was published.") << r.err;
    EXPECT_EQ(r.err.find("files, "), std::string::npos) << r.err;  // no result line
    expectNothingLeft();
  }
}

TEST_F(Interrupt, SignalDuringUploadRemovesThePacksAndSaysSo) {
  // The store holds every upload's answer back, so the run is caught sending.
  emu.fault({{"method", "PUT"}, {"path", "/_objects/packs/*"}, {"delayMs", 20000}, {"times", 20}});
  Background run(env, deploy, work.path());
  ASSERT_TRUE(waitUntil(run, [&] {
    for (const auto& q : emu.requests()) {
      if (q["method"] == "PUT") return true;
    }
    return false;
  })) << run.wait().err;
  auto sent = Clock::now();
  run.signal(SIGINT);
  RunResult r = run.wait();
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(10));  // not held until the answers come
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(lastLine(r.err), "Interrupted; nothing was published.") << r.err;
  expectNothingLeft();
}

TEST_F(Interrupt, ASecondSignalEndsTheRunAtOnceAndStillRemovesThePacks) {
  Background run(env, deploy, work.path());
  ASSERT_TRUE(waitUntil(run, [&] { return packFiles(tmp) > 0; })) << run.wait().err;
  // Two different signals, so that the second is not merged into the first while it waits.
  run.signal(SIGINT);
  run.signal(SIGTERM);
  RunResult r = run.wait();
  // The signal handled second ends the run, whichever came first.
  EXPECT_TRUE(r.signal == SIGINT || r.signal == SIGTERM) << r.status << " " << r.signal << r.err;
  EXPECT_EQ(lastLine(r.err), "quillo: interrupted") << r.err;
  expectNothingLeft();
}

}  // namespace
}  // namespace quillo::e2e
