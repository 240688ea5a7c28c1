// Files the program trusts are what they claim to be: a project file, --config file, ignore file
// or credentials file that is a named pipe or a link to a device stops the run at once with its
// name; the home folder and SSH keys are never deployed; a credentials file that someone else
// could replace is warned about.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

bool deployBegun(const nlohmann::json& requests) {
  for (const auto& r : requests) {
    const std::string path = r["path"];
    if (r["method"] == "POST" && path.ends_with("/deploys")) return true;
  }
  return false;
}

TEST(FileChecks, WhatIsNotARegularFileOrMustStayPrivateStopsTheDeploy) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo not built";
  Emulator emu;
  Home home;
  struct Case {
    const char* name;
    // Makes the case in the work folder `w` (the site is in w/site) and names the folder to
    // deploy (empty: w/site); extra arguments go to deploy.
    std::function<std::string(const std::string& w, std::vector<std::string>& args)> make;
    std::string error;  // "{w}" stands for the work folder
  } cases[] = {
      {"a named pipe as quillo.json",
       [](const std::string& w, std::vector<std::string>&) {
         EXPECT_EQ(::mkfifo((w + "/site/quillo.json").c_str(), 0600), 0);
         return std::string();
       },
       "quillo: {w}/site/quillo.json: not a regular file (a named pipe)\n"},
      {"a named pipe as the --config file",
       [](const std::string& w, std::vector<std::string>& args) {
         EXPECT_EQ(::mkfifo((w + "/rule.json").c_str(), 0600), 0);
         args = {"--config", w + "/rule.json"};
         return std::string();
       },
       "quillo: {w}/rule.json: not a regular file (a named pipe)\n"},
      {"an ignore file linked to /dev/zero",
       [](const std::string& w, std::vector<std::string>&) {
         fs::create_symlink("/dev/zero", w + "/site/.quilloignore");
         return std::string();
       },
       "quillo: {w}/site/.quilloignore: not a regular file (a device)\n"},
      {"an SSH key of the ed25519 kind",
       [](const std::string& w, std::vector<std::string>&) {
         writeFile(w + "/site/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
         return std::string();
       },
       "quillo: refusing to deploy id_ed25519: it looks like a secret. Remove it, or list it in "
       ".quilloignore\n"},
      {"the home folder",
       [&home](const std::string&, std::vector<std::string>&) {
         writeFile(home.path() + "/index.html", "<p>home</p>");
         return home.path();
       },
       "quillo: refusing to deploy " + home.path() +
           ": it is your home folder, which holds private files. Deploy the folder your site is "
           "built into\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    writeFile(work.path() + "/site/index.html", "<p>hi</p>");
    std::vector<std::string> extra;
    std::string dir = c.make(work.path(), extra);
    if (dir.empty()) dir = work.path() + "/site";
    std::vector<std::string> args = {"deploy", dir, "--site", "checked", "--create"};
    args.insert(args.end(), extra.begin(), extra.end());
    Env env = home.env(emu);
    env["QUILLO_TOKEN"] = emu.defaultKey();
    emu.clearRequests();
    RunResult r = runQuillo(env, args, "", dir);
    EXPECT_EQ(r.status, 1);
    std::string want = c.error;
    if (auto at = want.find("{w}"); at != std::string::npos) want.replace(at, 3, work.path());
    EXPECT_EQ(r.err, want);
    EXPECT_FALSE(deployBegun(emu.requests()));
  }

  // A saved plan is read the same way.
  TempDir work;
  ASSERT_EQ(::mkfifo((work.path() + "/plan.json").c_str(), 0600), 0);
  Env env = home.env(emu);
  env["QUILLO_TOKEN"] = emu.defaultKey();
  RunResult apply = runQuillo(env, {"apply", work.path() + "/plan.json"});
  EXPECT_EQ(apply.status, 1);
  EXPECT_EQ(apply.err,
            "quillo: " + work.path() + "/plan.json: not a regular file (a named pipe)\n");
}

TEST(FileChecks, TheCredentialsFileIsReadOnlyAsARegularFileAndWarnedAboutWhenOthersMayChangeIt) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo not built";
  Emulator emu;
  Home home;
  const std::string folder = home.configDir() + "/quillo";
  const std::string file = folder + "/token";
  fs::create_directories(folder);

  // A named pipe would hang the program before any command ran.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  RunResult piped = runQuillo(home.env(emu), {"sites", "ls"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "quillo: " + file + ": not a regular file (a named pipe)\n");
  fs::remove(file);

  // A sign-in in a folder anyone may write to, and linked from there: it works, with warnings.
  emu.createUser("ann@example.com");
  nlohmann::json tok = emu.issueToken("ann@example.com");
  writeFile(folder + "/real-token", nlohmann::json{{"access_token", tok["access_token"]}}.dump());
  fs::permissions(folder + "/real-token", fs::perms(0600));
  fs::create_symlink(folder + "/real-token", file);
  fs::permissions(folder, fs::perms(0777));
  RunResult warned = runQuillo(home.env(emu), {"sites", "ls"});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_EQ(warned.err, "warning: " + file +
                            " is a symbolic link: whoever can change it chooses whom quillo acts "
                            "as. Run quillo login to keep your sign-in in a file of its own\n"
                            "warning: " +
                            folder + " may be changed by other users (mode 0777). Run: chmod 700 " +
                            folder + "\n");

  // Kept as login keeps it: no warning.
  fs::remove(file);
  fs::rename(folder + "/real-token", file);
  fs::permissions(folder, fs::perms(0700));
  RunResult quiet = runQuillo(home.env(emu), {"sites", "ls"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_THAT(quiet.err, Not(HasSubstr("warning")));
}

}  // namespace
}  // namespace quillo::e2e
