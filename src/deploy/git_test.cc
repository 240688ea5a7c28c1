/*
 * Runs the real git program against throwaway repositories to check what readGit reports and which
 * programs it leaves unstarted. The fixture makes an empty folder and clears environment settings
 * that would point git elsewhere; each test then builds its own history through runGit. The last
 * test calls runGit alone to check how arguments are passed.
 */
#include "deploy/git.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quillo::deploy {
namespace {

namespace fs = std::filesystem;

class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quillo-git-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Checkouts above the test folder must not count.
    setenv("GIT_CEILING_DIRECTORIES", "/tmp", 1);
    // When set, these variables override the repository git would find from the folder, so a test
    // started from within another git command would act on the wrong one.
    for (const char* v : {"GIT_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE"}) unsetenv(v);
  }
  void TearDown() override { fs::remove_all(dir); }
  void git(std::vector<std::string> args) {
    // Git takes -c options only before the subcommand, so they come first. They supply an author,
    // a fixed branch name and unsigned commits whatever the user's own configuration says.
    std::vector<std::string> all{"-c", "user.email=dev@example.com", "-c", "user.name=Dev",
                                 "-c", "init.defaultBranch=main",    "-c", "commit.gpgsign=false"};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_EQ(runGit(dir, all).status, 0) << args[0];
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(fs::path(dir) / name) << text;
  }
  std::string dir;
};

TEST_F(GitRepo, CleanCheckoutOnBranch) {
  git({"init", "-q"});
  write("index.html", "<p>hi</p>");
  git({"add", "."});
  // The text after the blank line is the commit body, which must not reach Subject.
  git({"commit", "-q", "-m", "First page\n\nbody text"});
  auto g = readGit({dir});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Commit.size(), 40u);
  EXPECT_EQ(g->Subject, "First page");
  EXPECT_EQ(g->Branch, "main");
  EXPECT_FALSE(g->Dirty);
  EXPECT_EQ(g->message(), "First page (main)");
  EXPECT_EQ(g->ref(), g->Commit);
}

TEST_F(GitRepo, DirtyAndDetached) {
  git({"init", "-q"});
  write("a.txt", "1");
  git({"add", "."});
  git({"commit", "-q", "-m", "one"});
  // On a detached HEAD, rev-parse --abbrev-ref prints "HEAD", which readGit turns into an empty
  // Branch.
  git({"checkout", "-q", "--detach"});
  write("a.txt", "2");
  auto g = readGit({dir});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Branch, "");
  EXPECT_TRUE(g->Dirty);
  EXPECT_EQ(g->message(), "one [uncommitted changes]");
  EXPECT_EQ(g->ref(), g->Commit + "+dirty");
}

TEST_F(GitRepo, FirstFolderThatIsACheckoutWins) {
  fs::create_directories(fs::path(dir) / "plain");
  fs::create_directories(fs::path(dir) / "repo");
  std::string plain = dir + "/plain", repo = dir + "/repo";
  // Without a checkout anywhere up the tree there is no information.
  EXPECT_FALSE(readGit({plain}).has_value());
  EXPECT_FALSE(readGit({dir + "/missing"}).has_value());
  // The repository goes in a subfolder, so runGit is called directly; the git helper works in dir
  // itself.
  ASSERT_EQ(runGit(repo, {"init", "-q"}).status, 0);
  ASSERT_EQ(runGit(repo, {"-c", "user.email=d@e.f", "-c", "user.name=D", "commit", "-q",
                          "--allow-empty", "-m", "empty"})
                .status,
            0);
  auto g = readGit({plain, repo});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Subject, "empty");
}

TEST_F(GitRepo, StartsNoProgramTheRepositoryNames) {
  // Each program leaves a file named after itself when it runs.
  auto program = [&](const std::string& name) {
    std::string path = dir + "/" + name + ".sh";
    // The closing cat passes input through, so the script would also work as a content filter and
    // leave its mark without breaking git.
    std::ofstream(path) << "#!/bin/sh\ntouch '" << dir << "/" << name << ".ran'\ncat\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  };
  git({"init", "-q"});
  write("index.html", "<p>hi</p>");
  // The attribute puts every file under the tidy filter, which has no definition until the config
  // commands further down.
  write(".gitattributes", "* filter=tidy\n");
  git({"add", "."});
  git({"commit", "-q", "-m", "plain"});
  // A commit that carries a signature, which git log verifies when log.showSignature is set.
  std::string tree = runGit(dir, {"rev-parse", "HEAD^{tree}"}).out;
  // The commit object is written by hand, since signing one would need a key. Continuation lines
  // of the gpgsig header begin with a space, and a blank line separates headers from message.
  write("commit.txt", "tree " + tree +
                          "\nauthor A <a@b.c> 1700000000 +0000\ncommitter A <a@b.c> 1700000000 "
                          "+0000\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n AAAA\n -----END PGP "
                          "SIGNATURE-----\n\nSigned page\n");
  std::string signedCommit = runGit(dir, {"hash-object", "-t", "commit", "-w", "commit.txt"}).out;
  // The object is already stored, and the text file would otherwise remain as an untracked file.
  fs::remove(fs::path(dir) / "commit.txt");
  git({"update-ref", "refs/heads/main", signedCommit});
  // From here each setting names a program that plain git could start during log or status.
  git({"config", "core.fsmonitor", program("monitor")});
  git({"config", "log.showSignature", "true"});
  git({"config", "gpg.program", program("gpg")});
  git({"config", "filter.tidy.clean", program("clean")});
  git({"config", "filter.tidy.process", program("process")});
  git({"config", "filter.tidy.required", "true"});
  fs::copy_file(program("hook"), fs::path(dir) / ".git/hooks/post-index-change");
  // A newer time stamp makes git status read the file again, through its filter, and refresh
  // the index.
  auto page = fs::path(dir) / "index.html";
  fs::last_write_time(page, fs::last_write_time(page) + std::chrono::seconds(10));

  auto g = readGit({dir});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Commit, signedCommit);
  EXPECT_EQ(g->Subject, "Signed page");
  EXPECT_EQ(g->Branch, "main");
  for (const char* name : {"monitor", "gpg", "clean", "process", "hook"}) {
    EXPECT_FALSE(fs::exists(dir + "/" + name + ".ran")) << name;
  }
}

TEST(RunGit, ArgumentsReachGitUnchanged) {
  // A word with shell characters is one argument, not a command line.
  gitRun r = runGit("/", {"rev-parse", "--sq-quote", "a b; echo $HOME"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "'a b; echo $HOME'");
}

}  // namespace
}  // namespace quillo::deploy
