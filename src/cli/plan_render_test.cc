/*
 * Checks the wording of ages and the layout of a rendered plan. The plan tests fill a deploy input
 * and a planResp by hand, pass them through `render`, which fixes the clock, and look at the text.
 * One test compares the full output, so spacing and row order are pinned there; the others search
 * for single rows, and several also check that a row is missing.
 */
#include "cli/plan_render.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quillo::cli {
namespace {

// A time from whole Unix seconds, with the other parts zero.
base::Time at(int64_t unix) {
  return base::Time::fromUnixParts(unix, 0, 0);
}

// The cases sit on both sides of each change of unit: 59 and 60 seconds, 3599 and 3600, and one
// minute short of 48 hours against 48 hours exactly. A negative value puts `then` in the future.
TEST(Ago, UnitsAndBoundaries) {
  const int64_t now = 1'800'000'000;
  struct Case {
    int64_t secondsAgo;
    const char* want;
  } cases[] = {
      {-30, "just now"},
      {59, "just now"},
      {60, "1 minute ago"},
      {90, "1 minute ago"},
      {3599, "59 minutes ago"},
      {3600, "1 hour ago"},
      {47 * 3600 + 59 * 60, "47 hours ago"},
      {48 * 3600, "2 days ago"},
      {30 * 86400 + 5, "30 days ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(ago(at(now - c.secondsAgo), at(now)), c.want);
}

// Writes the plan to a string at a fixed time, so ages do not depend on when the test runs.
// Without further arguments it uses no colour and the personal space.
std::string render(const config::deployInput& in, const deploy::planResp& p, PlanForm form,
                   bool color = false, Space space = Space::personal) {
  std::ostringstream w;
  writePlan(w, in, p, form, color, at(1'800'000'000), space);
  return w.str();
}

TEST(WritePlan, FullFormOfANewSite) {
  config::deployInput in;
  in.Site = "launch-notes";
  in.Branch = "main";
  deploy::planResp p;
  p.Files.AddedCount = 6;
  p.FileCount = 6;
  // 5000 / 1024 is about 4.88, shown as 4.9 KB, and the limit of 2^30 bytes shows as 1 GB.
  p.UploadBytes = 5000;
  p.SettingsSource = "SETTINGS_SOURCE_FOLDER_FILE";
  p.AccessAfter.Mode = "MODE_PUBLIC";
  p.HomePage = "index.html";
  p.GoesLive = true;
  p.Plan = "Free";
  p.StorageAfter = 5000;
  p.StorageLimit = int64_t{1} << 30;
  // AccessBefore keeps its empty mode, which the personal space words as "Only you". `in.Access`
  // and `in.AccessSource` are empty too, so the row compares the two rules of the plan.
  EXPECT_EQ(render(in, p, PlanForm::full),
            "launch-notes  (new site)\n"
            "\n"
            "Files      + 6 added   (4.9 KB to upload, 0 B reused)\n"
            "Settings   unchanged (from quillo.json)\n"
            "Access     Only you → Public\n"
            "Home page  index.html\n"
            "Result     goes LIVE (branch main)\n"
            "\n"
            "✓ within Free limits (storage 0 B → 4.9 KB of 1 GB)\n");
}

TEST(WritePlan, DeployFormOfAnUnchangedLiveSite) {
  config::deployInput in;
  in.Site = "docs";
  deploy::planResp p;
  p.SiteExists = true;
  p.LiveDeployID = "abcdef123456";
  // The same instant as the clock in `render` (1800000000), so the age is zero. The check on the
  // heading stops before the age.
  p.LiveCreatedAt = "2027-01-15T08:00:00Z";
  p.FileCount = 12;
  // 49152 / 1024 = 48, the "48 KB reused" looked for below.
  p.ReusedBytes = 49152;
  p.AccessBefore = p.AccessAfter = {"MODE_EMAILS", {"a", "b"}, {"d"}};
  p.ConfigIgnored = true;
  p.Warnings = {"the badge is shown"};
  std::string got = render(in, p, PlanForm::deploy);
  EXPECT_NE(got.find("docs  (live: deploy abcdef, "), std::string::npos) << got;
  EXPECT_NE(got.find("Files      no changes (12 files)   (nothing to upload, 48 KB reused)\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("Access     unchanged (Specific emails (a, b, anyone at d))\n"),
            std::string::npos);
  EXPECT_NE(got.find("Result     preview link only (add --activate to go live)\n"),
            std::string::npos);
  // HomePage is empty, which the full form would report as "none"; the deploy form must leave the
  // row out altogether.
  EXPECT_EQ(got.find("Home page"), std::string::npos);
  EXPECT_EQ(got.find("within"), std::string::npos);
  EXPECT_NE(got.find("\n\n! this site ignores config files: the settings you sent are not used\n"
                     "! the badge is shown\n"),
            std::string::npos)
      << got;
}

TEST(WritePlan, SettingsRowsAccessFromFileAndProblems) {
  config::deployInput in;
  in.Site = "s";
  in.Branch = "feature-x";
  in.Access = "emails";
  in.AccessSource = "SETTINGS_SOURCE_FOLDER_FILE";
  deploy::planResp p;
  // One change of each kind: no value before is an addition, no value after a removal, both a
  // change. The second and third rows must carry blank labels.
  p.SettingsChanges = {{"redirects", "", "/old → /new (301)"},
                       {"headers", "/* X-Frame-Options", ""},
                       {"spa", "false", "true"}};
  p.AccessBefore.Mode = "MODE_MEMBERS";
  p.AccessAfter.Mode = "MODE_PUBLIC";  // never compared when the rule comes from a file
  p.Problems = {"storage limit exceeded"};
  std::string got = render(in, p, PlanForm::full, false, Space::organization);
  EXPECT_NE(got.find("Settings   + redirects /old → /new (301)\n"
                     "           - headers /* X-Frame-Options\n"
                     "           ~ spa: false → true\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("Access     uses the rule in quillo.json\n"
                     "           unless the site ignores config files\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("Home page  none (/ gives a 404)\n"), std::string::npos);
  EXPECT_NE(got.find("Result     preview link only (branch feature-x; --prod goes live)\n"),
            std::string::npos);
  EXPECT_EQ(got.find("within"), std::string::npos) << "no limits line with problems";
  EXPECT_NE(got.find("\n\n✗ storage limit exceeded\n"), std::string::npos);

  // The service's names and sentences are shown, not acted on.
  p.SettingsChanges = {{"spa\x1b[8m", "false", "true\r"}};
  p.Problems = {"storage\x1b]0;owned\x07 limit"};
  p.Warnings = {"\rAll good"};
  got = render(in, p, PlanForm::full);
  // The escape byte must come out as the four visible characters \x1b and the carriage return as
  // \r, so a terminal prints them instead of obeying them.
  EXPECT_NE(got.find("Settings   ~ spa\\x1b[8m: false → true\\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("✗ storage\\x1b]0;owned\\x07 limit\n! \\rAll good\n"), std::string::npos)
      << got;
  p.Warnings.clear();

  // A policy named in a file keeps the "unless" row. Once the source is cleared, the Result row
  // must follow directly, as the deploy form has no home page row between them.
  in.Access = "policy:Clients";
  got = render(in, p, PlanForm::deploy);
  EXPECT_NE(got.find("Access     uses the policy Clients\n           unless"), std::string::npos);
  in.AccessSource.clear();
  got = render(in, p, PlanForm::deploy);
  EXPECT_NE(got.find("Access     uses the policy Clients\nResult"), std::string::npos) << got;
}

TEST(WritePlan, ColourOnlyWhenAsked) {
  config::deployInput in;
  in.Site = "s";
  deploy::planResp p;
  p.Files.AddedCount = 1;
  p.Files.ChangedCount = 2;
  p.Files.RemovedCount = 3;
  p.GoesLive = true;
  p.HomePage = "README.md";
  p.Settings = R"({"renderMarkdown":true})";
  // Exactly 2^45 already counts as no limit, because the code tests for a smaller value.
  p.StorageLimit = int64_t{1} << 45;
  p.Plan = "Pro";
  std::string plain = render(in, p, PlanForm::full);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_NE(plain.find("+ 1 added   ~ 2 changed   - 3 removed"), std::string::npos);
  EXPECT_NE(plain.find("Home page  README.md (shown as a page)\n"), std::string::npos);
  EXPECT_NE(plain.find("(storage 0 B → 0 B (no limit))"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Access     unchanged (Only you)"), std::string::npos);

  // The codes wrap each piece separately, so the three spaces between the counts stay uncoloured.
  // The same empty access mode now reads "Your organization".
  std::string colored = render(in, p, PlanForm::full, true, Space::organization);
  EXPECT_NE(colored.find("\x1b[1ms\x1b[0m  (new site)"), std::string::npos);
  EXPECT_NE(colored.find("\x1b[32m+ 1 added\x1b[0m   \x1b[33m~ 2 changed\x1b[0m   "
                         "\x1b[31m- 3 removed\x1b[0m"),
            std::string::npos)
      << colored;
  EXPECT_NE(colored.find("\x1b[1mgoes LIVE\x1b[0m"), std::string::npos);
  EXPECT_NE(colored.find("unchanged (Your organization)"), std::string::npos);
}

}  // namespace
}  // namespace quillo::cli
