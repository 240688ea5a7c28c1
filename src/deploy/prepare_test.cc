/*
 * Checks the choice between a live deploy and a preview with a table of inputs, and the text about
 * skipped files against a real temporary folder. The fixture makes that folder and writes ignore
 * rules into it before each of its tests, then deletes it afterwards. The tests hand in the
 * skipped paths themselves, so the folder holds nothing but the rules.
 */
#include "deploy/prepare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quillo::deploy {
namespace {

// A warning is expected only where the resolved setting asks for live, neither "--prod" nor an
// activate flag is given, and the branch has a name other than main or master. The "mainline" row
// would catch a comparison by prefix.
TEST(DecideLive, ProdActivateFileAndBranch) {
  struct Case {
    bool prod;
    std::optional<bool> flag;
    bool resolved;
    const char* branch;
    bool live, warn;
  } cases[] = {
      {false, std::nullopt, true, "feature-x", false, true},  // the file asks, the branch says no
      {true, std::nullopt, true, "feature-x", true, false},
      {false, true, true, "feature-x", true, false},  // --activate on the command line
      {false, false, false, "main", false, false},    // --activate=false wins
      {false, std::nullopt, true, "main", true, false},
      {false, std::nullopt, true, "master", true, false},
      {false, std::nullopt, true, "", true, false},  // detached or not a checkout
      {false, std::nullopt, false, "", false, false},
      {false, std::nullopt, false, "feature-x", false, false},
      {false, std::nullopt, true, "mainline", false, true},  // exactly main or master
  };
  for (const auto& c : cases) {
    liveChoice got = decideLive(c.prod, c.flag, c.resolved, c.branch);
    EXPECT_EQ(got.live, c.live) << c.branch << " prod=" << c.prod;
    EXPECT_EQ(got.warn, c.warn) << c.branch << " prod=" << c.prod;
  }
  EXPECT_EQ(branchWarning("feature-x"),
            "branch feature-x is not main/master: deploying a preview. Use --prod to go live");
}

class Skipped : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quillo-skip-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The stream is a temporary, so the rules are flushed and closed at the end of this statement,
    // before a test body runs.
    std::ofstream(dir + "/.quilloignore") << "drafts/\n*.bak\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(Skipped, TwentyShownThenTheRestCounted) {
  std::vector<std::string> list;
  for (int i = 0; i < 25; i++) list.push_back("f" + std::to_string(i) + ".bak");
  std::string text = skippedText(dir, 25, list, false);
  EXPECT_EQ(text.rfind("Skipped 25 files:\n", 0), 0u);
  EXPECT_NE(text.find("  f19.bak  ("), std::string::npos);
  // Names count from f0, so f19 is the twentieth entry and f20 the first one held back.
  EXPECT_EQ(text.find("f20.bak"), std::string::npos);
  EXPECT_NE(text.find("  and 5 more (--verbose lists all)\n"), std::string::npos);
  size_t lines = std::count(text.begin(), text.end(), '\n');
  // One heading, 20 entries and the closing "and 5 more" line make 22.
  EXPECT_EQ(lines, 22u);

  std::string all = skippedText(dir, 25, list, true);
  EXPECT_NE(all.find("  f24.bak  ("), std::string::npos);
  EXPECT_EQ(all.find("more"), std::string::npos);
}

TEST_F(Skipped, AFolderIsOneEntryOfManyFiles) {
  // The count is passed apart from the list because a folder is a single entry: here 7 files are
  // covered by 2 entries, and the heading must show 7.
  std::string text = skippedText(dir, 7, {"drafts/", "quillo.json"}, false);
  EXPECT_EQ(text.rfind("Skipped 7 files:\n  drafts/  (", 0), 0u) << text;
  EXPECT_NE(text.find("\n  quillo.json  ("), std::string::npos);
  EXPECT_EQ(text.find("more"), std::string::npos);
}

}  // namespace
}  // namespace quillo::deploy
