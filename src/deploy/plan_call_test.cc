/*
 * Pins down the plan helpers at their limits: risks on hand-made plans, decodePlan on literal
 * JSON, planBody on an input changed step by step, and planUnsupported against a fake service. The
 * first three need no service at all; for the last, the requests recorded by the fake matter as
 * much as the answer returned.
 */
#include "deploy/plan_call.h"

#include <gtest/gtest.h>

#include "api/fake_api_test.h"
#include "api/paths.h"
#include "sitepack/file.h"

namespace quillo::deploy {
namespace {

using api::fakeAPI;

// The live deploy id is what carries risks past its early return. The byte totals keep their
// defaults, so tests of removed files see no risk about bytes.
planResp live(int64_t fileCount, int32_t added, int32_t removed) {
  planResp p;
  p.LiveDeployID = "dep-1";
  p.FileCount = fileCount;
  p.Files.AddedCount = added;
  p.Files.RemovedCount = removed;
  return p;
}

// The two limits are tried apart. 21 of 100 is far from half but over 20; 16 of 30 is under 20 but
// over half, as 2 * 16 > 30. Exactly 20, or exactly half (15 of 30), raises nothing.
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

// Both limits are tried one step to each side. 1600001 of 2000000 passes since 5 * 1600001 =
// 8000005 is over 4 * 2000000 = 8000000, yet the text says 80% because the division drops the
// fraction.
TEST(Risks, ChangedBytes) {
  struct Case {
    int64_t total, upload;
    std::string want;  // empty: no risk
  } cases[] = {
      {1048575, 1048575, ""},  // below 1 MiB never counts
      {2000000, 1600000, ""},  // exactly 80% is fine
      {2000000, 1600001, "80% of the site's bytes change"},
      {1048576, 1048576, "100% of the site's bytes change"},
  };
  for (const auto& c : cases) {
    // No file is removed, so a risk found here can only be the one about bytes.
    planResp p = live(10, 0, 0);
    p.TotalBytes = c.total;
    p.UploadBytes = c.upload;
    auto got = risks(p);
    if (c.want.empty()) {
      EXPECT_TRUE(got.empty()) << c.upload << " of " << c.total;
    } else {
      EXPECT_EQ(got, std::vector<std::string>{c.want}) << c.upload << " of " << c.total;
    }
  }
}

// The sizes would raise the bytes risk on a live site, since all 5 MiB are uploaded; without a
// live deploy they are ignored.
TEST(Risks, PublicAndNewSites) {
  planResp p;  // nothing live: only the public risk can arise
  p.FileCount = 50;
  p.Files.AddedCount = 50;
  p.TotalBytes = p.UploadBytes = 5 << 20;
  EXPECT_TRUE(risks(p).empty());
  p.AccessAfter.Mode = "MODE_PUBLIC";
  EXPECT_EQ(risks(p), std::vector<std::string>{"the site becomes public"});
  // A site that was public already does not become public.
  p.AccessBefore.Mode = "MODE_PUBLIC";
  EXPECT_TRUE(risks(p).empty());

  // No files remain and 30 were removed, so 0 + 30 - 0 = 30 existed before. The public risk is
  // listed first.
  planResp q = live(0, 0, 30);
  q.AccessAfter.Mode = "MODE_PUBLIC";
  q.AccessBefore.Mode = "MODE_MEMBERS";
  EXPECT_EQ(risks(q),
            (std::vector<std::string>{"the site becomes public", "30 of 30 files are removed"}));
}

// A count may come as a number or as a string of digits. The unknown key "extra" does not disturb
// decoding and survives in `raw`, which equals the input down to its line break.
TEST(DecodePlan, CountsAsNumbersOrTextAndTheAnswerKeptWhole) {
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

  // A null or a fraction is an error and is not read as 0 or cut to 1.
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
  // The map keeps the file list as text, so it can be looked into only after conversion to JSON.
  base::Json sent = base::mapToJSON(b);
  EXPECT_EQ(sent["files"][0]["path"], "index.html");
  EXPECT_EQ(sent["files"][0]["size"], 2);
  EXPECT_FALSE(b.contains("access"));
  EXPECT_FALSE(b.contains("settings"));

  // AccessSource is still empty here, which stands for a rule given on the command line.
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
  // The policy is recognised with a capital letter and a space after the colon, and it is left out
  // of both keys.
  in.Access = in.NewAccess = "Policy: Clients";
  b = planBody(in, files);
  EXPECT_FALSE(b.contains("access"));
  EXPECT_FALSE(b.contains("accessForNewSite"));

  // The settings text arrives as a JSON object, not as a quoted string.
  in.Settings = R"({"spa":true})";
  in.SettingsSource = "SETTINGS_SOURCE_CONFIG_FLAG";
  b = planBody(in, files);
  EXPECT_EQ(b["settings"]["spa"], true);
  EXPECT_EQ(b["settingsSource"], "SETTINGS_SOURCE_CONFIG_FLAG");
}

Error refusal(int code) {
  return Error::http(HttpError{code, "refused", "", "", ""});
}

// Nothing is scripted in the fake: the status alone must decide, and an error without one gives
// false.
TEST(PlanUnsupported, StatusesThatNeedNoFurtherRequest) {
  struct Case {
    const char* what;
    Error err;
    bool want;
  } cases[] = {
      {"405", refusal(405), true},
      {"501", refusal(501), true},
      {"500", refusal(500), false},
      {"403", refusal(403), false},
      {"no answer", Error::other("connection refused"), false},
      {"undecodable", Error::wrap("decode: bad", Error::other("bad")), false},
      {"wrapped 405", Error::wrap("plan: refused", refusal(405)), true},  // counted by its status
  };
  config::deployInput in;
  in.Site = "s";
  for (const auto& c : cases) {
    fakeAPI api;
    EXPECT_EQ(planUnsupported(api, c.err, in), c.want) << c.what;
    EXPECT_TRUE(api.calls.empty()) << c.what;
  }
}

// The 404 is settled by a single GET on the site. A 403 there leaves open whether the site exists,
// so the answer is false even with `create` set.
TEST(PlanUnsupported, A404AsksWhetherTheSiteExists) {
  struct Case {
    const char* what;
    int getStatus;  // 0: the site is there
    bool create;
    bool want;
  } cases[] = {
      {"site exists: the service cannot plan", 0, false, true},
      {"site missing, may be created", 404, true, true},
      {"site missing, no --create", 404, false, false},
      {"site check refused otherwise", 403, true, false},
  };
  for (const auto& c : cases) {
    config::deployInput in;
    // The space in the name shows, in the last check, that the path is percent-encoded.
    in.Site = "my site";
    in.Create = c.create;
    fakeAPI api;
    const std::string path = api::sitePath(in.Site);
    if (c.getStatus == 0) {
      api.answer("GET", path, base::Json::object());
    } else {
      api.refuse("GET", path, c.getStatus);
    }
    EXPECT_EQ(planUnsupported(api, refusal(404), in), c.want) << c.what;
    ASSERT_EQ(api.calls.size(), 1u) << c.what;
    EXPECT_EQ(api.calls[0].path, "/v1/quillo/sites/my%20site");
  }
}

}  // namespace
}  // namespace quillo::deploy
