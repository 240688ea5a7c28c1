// "quillo init" as a person runs it: on a pseudo-terminal answering its questions, and without
// one (or with --yes) taking the defaults; the project file it writes is what deploy then uses.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The display form of the default serving settings, as init writes them (the badge setting is
// not one a file may hold, so it is left out).
const json kDefaultSettings = json::parse(R"({
  "index": ["index.html", "README.md"], "renderMarkdown": true, "cleanUrls": true,
  "trailingSlash": "auto", "spa": false, "notFound": "404.html", "redirects": [],
  "headers": [], "cache": []})");

class Init : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    here_ = fs::path(work_.path()) / "My Cool_Site!";
    fs::create_directories(here_ / "build");
    fs::create_directories(here_ / "public");
    std::ofstream(here_ / "build/index.html") << "<h1>Cool</h1>";
  }

  Env env(const Env& extra = {}) {
    Env e = home_.env(emu_);
    e["QUILLO_TOKEN"] = emu_.defaultKey();
    for (const auto& [k, v] : extra) e[k] = v;
    return e;
  }
  RunResult quillo(std::vector<std::string> args, const Env& extra = {}) {
    return runQuillo(env(extra), std::move(args), "", here_.string());
  }
  RunResult onTerminal(std::vector<std::string> args, const std::string& typed) {
    return runQuilloTerminal(env(), std::move(args), typed, here_.string());
  }

  // quillo.json as written, members in their order.
  nlohmann::ordered_json projectFile() {
    std::ifstream in(here_ / "quillo.json");
    return nlohmann::ordered_json::parse(in, nullptr, false);
  }

  Emulator emu_;
  Home home_;
  TempDir work_;
  fs::path here_;
};

TEST_F(Init, OnATerminalTheDefaultsAreOfferedAndDeployUsesTheFile) {
  RunResult r = onTerminal({"init"}, "\n\n\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Site name [my-cool-site]: "));
  EXPECT_THAT(r.out, HasSubstr("Folder to deploy [build]: "));
  EXPECT_THAT(r.out, HasSubstr("Who can open it (public, signed_in, org, emails) [org]: "));
  EXPECT_THAT(r.out, HasSubstr("site my-cool-site ready, wrote quillo.json. Next: quillo deploy "
                               "--activate\r\n"
                               "tip: add build/.quilloignore to leave files out of a deploy "
                               "(gitignore syntax)\r\n"));
  nlohmann::ordered_json file = projectFile();
  std::vector<std::string> keys;
  for (const auto& [k, v] : file.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"site", "dir", "access", "settings"}));
  EXPECT_EQ(file["site"], "my-cool-site");
  EXPECT_EQ(file["dir"], "build");
  EXPECT_EQ(file["access"], "org");
  EXPECT_EQ(json(file["settings"]), kDefaultSettings);
  // Readable by all, writable by its owner alone, as the mask of the run has it.
  mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(fs::status(here_ / "quillo.json").permissions(), static_cast<fs::perms>(0666 & ~mask));

  RunResult deployed = quillo({"deploy", "--activate"});
  ASSERT_EQ(deployed.status, 0) << deployed.err;
  EXPECT_THAT(deployed.out + deployed.err, HasSubstr("my-cool-site"));
}

TEST_F(Init, AnswersTypedOnTheTerminal) {
  RunResult r =
      onTerminal({"init"}, "notes-two\npublic\nemails\nann@example.com, ,bo@example.com\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Emails (comma separated): "));
  json file = projectFile();
  EXPECT_EQ(file["site"], "notes-two");
  EXPECT_EQ(file["dir"], "public");
  EXPECT_EQ(file["access"], "emails");
  EXPECT_EQ(file["emails"], json({"ann@example.com", "bo@example.com"}));

  // With everything given, nothing is asked.
  RunResult given = onTerminal(
      {"init", "--force", "--site", "notes-three", "--dir", "build", "--access", "public"}, "");
  ASSERT_EQ(given.status, 0) << given.out;
  EXPECT_THAT(given.out, Not(HasSubstr("[")));
  EXPECT_FALSE(projectFile().contains("emails"));  // rewritten whole

  // Emails mode without an email asks only for the emails; nothing typed ends the command.
  fs::remove(here_ / "quillo.json");
  RunResult empty =
      onTerminal({"init", "--site", "notes-four", "--dir", "build", "--access", "emails"}, "\n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_THAT(empty.out, Not(HasSubstr("Site name")));
  EXPECT_THAT(empty.out, HasSubstr("quillo: --access emails needs at least one --email"));
  RunResult ended =
      onTerminal({"init", "--site", "notes-four", "--dir", "build", "--access", "emails"}, "\x04");
  EXPECT_EQ(ended.status, 1);
  EXPECT_THAT(ended.out, HasSubstr("quillo: input ended"));
  EXPECT_FALSE(fs::exists(here_ / "quillo.json"));
}

TEST_F(Init, WithoutATerminal) {
  // --yes takes every default.
  RunResult yes = quillo({"init", "--yes"});
  ASSERT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(projectFile()["site"], "my-cool-site");
  EXPECT_EQ(projectFile()["dir"], "build");

  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string err;
  } cases[] = {
      {{"init", "--site", "x-y"},
       {},
       "quillo: quillo.json already exists: use --force to overwrite it\n"},
      // No site, no terminal, no --yes: the empty name is refused, though the rest has defaults.
      {{"init", "--force"}, {}, "quillo: bad site name \"\""},
      {{"init", "--force", "--site", "x-y", "--dir", "", "--access", "everyone"},
       {},
       "quillo: unknown access \"everyone\": use public, signed_in, org or emails\n"},
      {{"init", "--force", "--site", "x-y", "--access", "emails"},
       {},
       "quillo: --access emails needs at least one --email\n"},
      {{"init", "--force", "--access", "policy:Clients"},
       {{"QUILLO_SITE", "x-y"}},
       "quillo: unknown access \"policy:Clients\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = quillo(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  EXPECT_EQ(projectFile()["site"], "my-cool-site");  // every failure left the file alone

  // A name that someone else holds: the site is not made and the file is not written.
  emu_.createUser("bo@example.com");
  Env bo = {{"QUILLO_TOKEN", emu_.createKey("bo@example.com")}};
  ASSERT_EQ(runQuillo(env(bo), {"sites", "create", "held-name"}, "", here_.string()).status, 0);
  RunResult held = quillo({"init", "--yes", "--force", "--site", "held-name"});
  EXPECT_EQ(held.status, 1);
  EXPECT_THAT(held.err, HasSubstr("\"held-name\" is already taken by someone else"));
  EXPECT_EQ(projectFile()["site"], "my-cool-site");

  fs::path empty = fs::path(work_.path()) / "empty";
  fs::create_directories(empty);
  RunResult noDir = runQuillo(env(), {"init", "--yes"}, "", empty.string());
  EXPECT_EQ(noDir.status, 1);
  EXPECT_EQ(noDir.err, "quillo: no dist, build, out or public folder here: pass --dir\n");
  EXPECT_FALSE(fs::exists(empty / "quillo.json"));
}

TEST_F(Init, WhatIsWrittenForTheFolderAndTheAccess) {
  fs::path outside = fs::path(work_.path()) / "elsewhere";
  fs::create_directories(outside);
  std::ofstream(here_ / "build/.quilloignore") << "*.map\n";
  struct Case {
    std::vector<std::string> args;
    std::string dir, access;
  } cases[] = {
      {{"--dir", (here_ / "build").string(), "--access", "signed-in"}, "build", "signed_in"},
      {{"--dir", outside.string(), "--access", "members"}, outside.string(), "members"},
      {{"--dir", "./public", "--access", "PUBLIC"}, "./public", "public"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"init", "--yes", "--force", "--site", "notes-five"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = quillo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(projectFile()["dir"], c.dir);
    EXPECT_EQ(projectFile()["access"], c.access);
    EXPECT_EQ(r.out.find("tip:") == std::string::npos, c.dir == "build") << r.out;
  }
}

}  // namespace
}  // namespace quillo::e2e
