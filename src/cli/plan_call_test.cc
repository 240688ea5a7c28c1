/*
 * Checks the client's steps around a plan request: the JSON body built from a deploy input, the
 * decoding of the answer into a planResp, the risk sentences drawn from it, and the sorting of
 * failed requests by HTTP status. Each test builds its values in memory and calls the function
 * under test directly, so no service is needed.
 */
#include "cli/plan_call.h"

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "sitepack/file.h"

namespace quillo::cli {
namespace {

// A plan over a live deploy. Byte totals and access modes keep their defaults, so only the file
// counts can raise a risk. `fileCount` is the count after the deploy; the count before is
// fileCount - added + removed.
planResp live(int64_t fileCount, int32_t added, int32_t removed) {
  planResp p;
  p.LiveDeployID = "dep-1";
  p.FileCount = fileCount;
  p.Files.AddedCount = added;
  p.Files.RemovedCount = removed;
  return p;
}

TEST(Risks, RemovedFiles) {
  struct Case {
    int64_t fileCount;
    int32_t added, removed;
    std::string want;  // empty: no risk
  } cases[] = {
      {79, 0, 21, "21 of 100 files are removed"},  // more than 20
      {80, 0, 20, ""},
      {14, 0, 16, "16 of 30 files are removed"},  // more than half
      {15, 0, 15, ""},
      {2, 1, 3, "3 of 4 files are removed"},  // the added file does not count as before
  };
  // {79, 0, 21} means 79 - 0 + 21 = 100 files before, and 21 passes the limit of 20. {15, 0, 15}
  // is 15 of 30, exactly half, so no risk. {2, 1, 3} means 2 - 1 + 3 = 4 before.
  for (const auto& c : cases) {
    auto got = risks(live(c.fileCount, c.added, c.removed));
    if (c.want.empty()) {
      EXPECT_TRUE(got.empty()) << c.removed << " of " << c.fileCount;
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], c.want);
    }
  }
}

TEST(Risks, ChangedBytes) {
  planResp p = live(10, 0, 0);
  p.TotalBytes = 1048575;
  p.UploadBytes = 1048575;
  EXPECT_TRUE(risks(p).empty()) << "below 1 MiB never counts";
  p.TotalBytes = 2000000;
  p.UploadBytes = 1600000;
  EXPECT_TRUE(risks(p).empty()) << "exactly 80% is fine";
  // One byte over 80% of 2000000 is enough, and the sentence still says 80 because the fraction is
  // not shown.
  p.UploadBytes = 1600001;
  ASSERT_EQ(risks(p).size(), 1u);
  EXPECT_EQ(risks(p)[0], "80% of the site's bytes change");
}

TEST(Risks, PublicAndNewSites) {
  planResp p;  // nothing live: only the public risk can arise
  p.FileCount = 50;
  p.Files.AddedCount = 50;
  // All 5 MiB are uploaded, well over the 1 MiB floor, yet without a live deploy there is nothing
  // to compare with.
  p.TotalBytes = p.UploadBytes = 5 << 20;
  EXPECT_TRUE(risks(p).empty());
  p.AccessAfter.Mode = "MODE_PUBLIC";
  EXPECT_EQ(risks(p), std::vector<std::string>{"the site becomes public"});
  p.AccessBefore.Mode = "MODE_PUBLIC";
  EXPECT_TRUE(risks(p).empty());

  // Removing 30 of 30 passes both file limits but gives one sentence. The comparison also fixes
  // the order: access first, then files.
  planResp q = live(0, 0, 30);
  q.AccessAfter.Mode = "MODE_PUBLIC";
  q.AccessBefore.Mode = "MODE_MEMBERS";
  EXPECT_EQ(risks(q), (std::vector<std::string>{"the site becomes public",
                                                "30 of 30 files are removed"}));
}

TEST(DecodePlan, CountsAsNumbersOrTextAndTheAnswerKeptWhole) {
  // One count is text and one a number; the unknown `extra` key is no error and survives in `raw`.
  std::string body = R"({"fileCount": "12", "totalBytes": 12, "siteExists": true,
    "files": {"addedCount": 2}, "accessAfter": {"mode": "MODE_PUBLIC"}, "extra": [1, 2]})";
  planResp p;
  ASSERT_TRUE(decodePlan(body, p).ok());
  EXPECT_EQ(p.FileCount, 12);
  EXPECT_EQ(p.TotalBytes, 12);
  EXPECT_TRUE(p.SiteExists);
  EXPECT_EQ(p.Files.AddedCount, 2);
  EXPECT_EQ(p.AccessAfter.Mode, "MODE_PUBLIC");
  EXPECT_EQ(p.raw, body);

  planResp q;
  EXPECT_FALSE(decodePlan(R"({"fileCount": null})", q).ok());
  EXPECT_FALSE(decodePlan(R"({"fileCount": 1.5})", q).ok());
}

TEST(PlanBody, AccessOnlyFromCommandLineAndNeverAPolicy) {
  config::deployInput in;
  in.Site = "s";
  in.Live = true;
  std::vector<sitepack::File> files{sitepack::FromBytes("index.html", "hi")};

  auto b = planBody(in, files);
  EXPECT_EQ(b["live"], true);
  EXPECT_EQ(b["create"], false);
  EXPECT_EQ(b["files"][0]["path"], "index.html");
  EXPECT_EQ(b["files"][0]["size"], 2);
  EXPECT_FALSE(b.contains("access"));
  EXPECT_FALSE(b.contains("settings"));

  // With AccessSource empty the rule counts as given on the command line, so it is sent under both
  // keys.
  in.Access = in.NewAccess = "emails";
  in.Emails = {"a@x.io"};
  in.Domains = {"Example.COM"};
  b = planBody(in, files);
  ASSERT_TRUE(b.contains("access"));
  EXPECT_EQ(b["access"]["mode"], "MODE_EMAILS");
  EXPECT_EQ(b["access"]["domains"][0], "example.com");
  EXPECT_EQ(b["accessForNewSite"], b["access"]);

  in.AccessSource = "SETTINGS_SOURCE_FOLDER_FILE";  // the project file's rule
  b = planBody(in, files);
  EXPECT_FALSE(b.contains("access"));
  EXPECT_TRUE(b.contains("accessForNewSite"));

  in.AccessSource.clear();
  // A policy is recognised despite the capital and the space, and is left out of both keys.
  in.Access = in.NewAccess = "Policy: Clients";
  b = planBody(in, files);
  EXPECT_FALSE(b.contains("access"));
  EXPECT_FALSE(b.contains("accessForNewSite"));

  in.Settings = R"({"spa":true})";
  in.SettingsSource = "SETTINGS_SOURCE_CONFIG_FLAG";
  b = planBody(in, files);
  EXPECT_EQ(b["settings"]["spa"], true);
  EXPECT_EQ(b["settingsSource"], "SETTINGS_SOURCE_CONFIG_FLAG");
}

}  // namespace
}  // namespace quillo::cli

namespace quillo::cli {
namespace {

TEST(PlanUnsupported, StatusesThatNeedNoFurtherRequest) {
  cli c;  // no address: any request it made would fail
  config::deployInput in;
  in.Site = "s";
  auto refusal = [](int code) { return Error::http(HttpError{code, "refused", "", "", ""}); };
  EXPECT_TRUE(planUnsupported(c, refusal(405), in));
  EXPECT_TRUE(planUnsupported(c, refusal(501), in));
  EXPECT_FALSE(planUnsupported(c, refusal(500), in));
  EXPECT_FALSE(planUnsupported(c, refusal(403), in));
  EXPECT_FALSE(planUnsupported(c, Error::other("connection refused"), in));
  // A wrapped error without an HTTP status inside is not enough.
  EXPECT_FALSE(planUnsupported(c, Error::wrap("decode: bad", Error::other("bad")), in));
  // A wrapped refusal still counts by its status.
  EXPECT_TRUE(planUnsupported(c, Error::wrap("plan: refused", refusal(405)), in));
}

}  // namespace
}  // namespace quillo::cli
