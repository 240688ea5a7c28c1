// "quillo mounts" against the emulator: a site mounted under a path of a shell is served there,
// listed, and taken off again; the emulator's limits come back as the service's sentences.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// Each test starts with three live sites, shell, tracker and notes, whose one page is a heading
// with the site's own name, so a fetched body tells which site answered. gtest builds a new
// fixture per test, so mounts made in one test don't reach the next.
class Mounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    for (const char* site : {"shell", "tracker", "notes"}) {
      fs::path dir = fs::path(work_.path()) / site;
      fs::create_directories(dir);
      std::ofstream(dir / "index.html") << "<h1>" << site << "</h1>";
      RunResult r = quillo({"deploy", site, "--site", site, "--create", "--prod"});
      // A fatal failure here makes gtest skip the test body, so no test runs on half the sites.
      ASSERT_EQ(r.status, 0) << r.err;
    }
    // The deploys above sent requests too. Without this the request counts in the tests would
    // include them.
    emu_.clearRequests();
  }

  RunResult quillo(std::vector<std::string> args) {
    Env e = home_.env(emu_);
    e["QUILLO_TOKEN"] = emu_.defaultKey();
    return runQuillo(e, std::move(args), "", work_.path());
  }

  // The page at `path` of the shell's own address.
  std::pair<int, std::string> fetch(const std::string& path) {
    // The path is joined on with no slash between, so callers pass "app1/" and not "/app1/".
    Page page = visit(emu_.siteURL("shell") + path);
    return {page.status, page.body};
  }

  Emulator emu_;
  Home home_;
  TempDir work_;
};

TEST_F(Mounts, AddListServeRemove) {
  RunResult add = quillo({"mounts", "add", "shell", "/app1/", "tracker"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "tracker is served at " + emu_.siteURL("shell") +
                         "app1/\nBuild it with base /app1/ so its files and links stay "
                         "under that path.\n");
  json sent = emu_.requests();
  // One request in all: the command looks nothing up before it adds the mount.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["path"], "/v1/quillo/sites/shell/mounts");
  // The prefix travels as it was typed, slashes included, though the listing below shows it as
  // /app1.
  EXPECT_EQ(json::parse(sent[0]["body"].get<std::string>()),
            json({{"prefix", "/app1/"}, {"mountedSite", "tracker"}}));

  EXPECT_EQ(fetch("app1/"), std::make_pair(200, std::string("<h1>tracker</h1>")));

  RunResult ls = quillo({"mounts", "ls", "shell"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  // One line per mount with tabs between prefix, site and address. Only the address ends in a
  // slash.
  EXPECT_EQ(ls.out, "/app1\ttracker\t" + emu_.siteURL("shell") + "app1/\n");

  emu_.clearRequests();
  RunResult rm = quillo({"mounts", "rm", "shell", "/app1/"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  EXPECT_EQ(rm.out, "");
  sent = emu_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "DELETE");
  // Here the typed /app1/ loses both slashes, since the prefix becomes the last segment of the
  // request path.
  EXPECT_EQ(sent[0]["path"], "/v1/quillo/sites/shell/mounts/app1");
  EXPECT_EQ(quillo({"mounts", "ls", "shell"}).out, "");
  // Only the body is compared, which leaves open what the shell itself answers at a path that is
  // no longer mounted.
  EXPECT_NE(fetch("app1/").second, "<h1>tracker</h1>");
}

TEST_F(Mounts, RefusalsAreTheServicesSentences) {
  // The first two cases below lean on this mount, and each breaks one rule: tracker at the free
  // app2 is a site mounted twice, notes at app1 is a prefix used twice.
  ASSERT_EQ(quillo({"mounts", "add", "shell", "app1", "tracker"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"mounts", "add", "shell", "app2", "tracker"},
       "The site \"tracker\" is mounted in a shell already. Remove that mount first. Trying again "
       "won't help until that changes.\n"},
      {{"mounts", "add", "shell", "app1", "notes"},
       "The shell \"shell\" has a mount at /app1 already. Trying again won't help until that "
       "changes.\n"},
      {{"mounts", "add", "shell", "a/b", "notes"}, "A mount prefix is one path segment"},
      {{"mounts", "add", "shell", "x", "shell"}, "A site can't be mounted in itself."},
      {{"mounts", "add", "shell", "x", "missing"}, "The site \"missing\" wasn't found."},
      {{"mounts", "rm", "shell", "nothing"}, "The shell \"shell\" has no mount at /nothing."},
      {{"mounts", "ls", "missing"}, "The site \"missing\" wasn't found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = quillo(c.args);
    EXPECT_EQ(r.status, 1);
    // A substring match, because several cases give just the part of the sentence that matters.
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
}

TEST_F(Mounts, WrongShapesEndInTheUsageLineAndSendNothing) {
  const std::string usage =
      "quillo: usage: quillo mounts ls <shell>  |  quillo mounts add <shell> /app1 <site>  |  "
      "quillo mounts rm <shell> /app1\n";
  // The last two have the right number of words, but "/" and "//" hold no prefix name, so they
  // count as wrong usage as well.
  const std::vector<std::vector<std::string>> cases = {
      {"mounts"},
      {"mounts", "list", "shell"},
      {"mounts", "ls"},
      {"mounts", "ls", "shell", "extra"},
      {"mounts", "add", "shell", "app1"},
      {"mounts", "rm", "shell"},
      {"mounts", "rm", "shell", "app1", "extra"},
      {"mounts", "rm", "shell", "/"},
      {"mounts", "rm", "shell", "//"},
  };
  for (const auto& args : cases) {
    RunResult r = quillo(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage) << args.size();
  }
  // One check after the loop covers all the runs, since nothing clears the request log between
  // them.
  EXPECT_TRUE(emu_.requests().empty());
}

}  // namespace
}  // namespace quillo::e2e
