#include "deploy/git.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quillo::deploy {
namespace {

namespace fs = std::filesystem;

class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillo-git-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Checkouts above the test folder must not count.
    setenv("GIT_CEILING_DIRECTORIES", "/tmp", 1);
    for (const char* v : {"GIT_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE"}) unsetenv(v);
  }
  void TearDown() override { fs::remove_all(dir); }
  void git(std::vector<std::string> args) {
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
  ASSERT_EQ(runGit(repo, {"init", "-q"}).status, 0);
  ASSERT_EQ(runGit(repo, {"-c", "user.email=d@e.f", "-c", "user.name=D", "commit", "-q",
                          "--allow-empty", "-m", "empty"})
                .status,
            0);
  auto g = readGit({plain, repo});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Subject, "empty");
}

TEST(RunGit, ArgumentsReachGitUnchanged) {
  // A word with shell characters is one argument, not a command line.
  gitRun r = runGit("/", {"rev-parse", "--sq-quote", "a b; echo $HOME"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "'a b; echo $HOME'");
}

}  // namespace
}  // namespace quillo::deploy
