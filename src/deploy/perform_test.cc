/*
 * Checks outsidePrefix and toJSON on plain values and runs perform against a scripted service. The
 * Perform fixture holds a live deploy of a single file; a test scripts the answers to the begin
 * and finish requests by method and path, calls perform, then looks at the error, the lines
 * written and the requests that the fake recorded. The answers have to be scripted before the
 * call.
 */
#include "deploy/perform.h"

#include <gtest/gtest.h>

#include <sstream>

#include "api/fake_api_test.h"
#include "net/http.h"

namespace quillo::deploy {
namespace {

using api::fakeAPI;

// The prefix ends at a segment boundary: "/app10/x.png" starts with "/app1" yet lies outside,
// while a bare "/app1" counts as inside. Protocol-relative and absolute addresses are passed over,
// so the second case goes on from "//cdn..." to "/logo.png". The address "/" alone is not
// reported, and an unclosed quote yields nothing.
TEST(OutsidePrefix, FirstRootAddressOutsideTheMount) {
  struct Case {
    const char* html;
    const char* want;
  } cases[] = {
      {R"(<script src="/app1/main.js"></script><link href='/app1'>)", ""},
      {R"(<a href="//cdn.example.com/x.js"></a><img src="/logo.png">)", "/logo.png"},
      {R"(<a href="https://x.io/a"></a><a href="/"></a><a href=""></a>)", ""},
      {R"(<link href="/app1/a.css"><script src='/assets/app.js'></script>)", "/assets/app.js"},
      {R"(<img src="/app10/x.png">)", "/app10/x.png"},
      {R"(<img src="/broken)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(outsidePrefix(c.html, "app1"), c.want) << c.html;
}

// The comparison is with the encoded text, so it fixes the order of the keys too. Zero counts and
// a false "activated" stay in; only empty strings of the optional fields drop out.
TEST(DeployResult, EmptyAddressesAndGitLeftOut) {
  deployResult r;
  r.DeployID = "d1";
  r.Site = "s";
  r.Files = 3;
  r.Uploaded = 1;
  r.Reused = 2;
  r.Bytes = 10;
  base::Json j = toJSON(r);
  EXPECT_EQ(base::encodeJSON(j),
            R"({"deployId":"d1","site":"s","activated":false,"files":3,"uploaded":1,"reused":2,)"
            R"("skipped":0,"bytes":10,"uploadedBytes":0})");
  // Each optional field is judged by itself: a branch without a commit is written alone.
  r.URL = "https://s.example";
  r.Branch = "main";
  j = toJSON(r);
  EXPECT_EQ(j["url"], "https://s.example");
  EXPECT_EQ(j["branch"], "main");
  EXPECT_FALSE(j.contains("commit"));
}

// A live deploy of one file that the service already has, so nothing is uploaded.
class Perform : public ::testing::Test {
 protected:
  // With no mounts to report, the exact output compared below holds no mount warnings.
  void SetUp() override {
    in.Site = "s";
    in.Live = true;
    files = {sitepack::FromBytes("index.html", "hi")};
    opts.web = "https://app.example:8443/home";
    api.answer("GET", mounts, base::Json::parse(R"({"mounts": []})"));
  }
  // The id has to stay "d1", because `finish` below has it built into its path.
  void begins(const char* answer = R"({"deployId": "d1"})") {
    api.answer("POST", begin, base::Json::parse(answer));
  }
  Error run() { return perform(api, hc, in, files, 0, out, opts); }

  const std::string begin = "/v1/quillo/sites/s/deploys";
  const std::string finish = "/v1/quillo/sites/s/deploys/d1:finish";
  const std::string mounts = "/v1/quillo/sites/s/mounts";
  const base::Json finished = base::Json::parse(R"({"site": {"url": "https://s.example"}})");
  fakeAPI api;
  net::Client hc;
  config::deployInput in;
  std::vector<sitepack::File> files;
  performOptions opts;
  std::ostringstream out;
};

// A finish is sent at most twice. A 5xx or a lost answer earns the second attempt, and if that
// fails too the cause gives way to the "couldn't publish" text. A 409 or an unreadable answer ends
// the deploy at once with its own text.
TEST_F(Perform, FinishIsTriedOnceMoreOnlyAfterAServerFailureOrNoAnswer) {
  const Error noAnswer = net::noAnswerError("POST \"x\": connection refused");
  const std::string publishFailed =
      "Upload finished but we couldn't publish it; nothing changed. Try again.";
  struct Case {
    const char* what;
    std::vector<Error> failures;  // before the answer; two failures leave no answer to give
    size_t attempts;
    std::string err;  // empty: success
  } cases[] = {
      {"answered at once", {}, 1, ""},
      {"a 500, then answered", {Error::http({500, "boom", "", "", ""})}, 2, ""},
      {"no answer, then answered", {noAnswer}, 2, ""},
      {"no answer twice", {noAnswer, noAnswer}, 2, publishFailed},
      {"a 503 twice",
       {Error::http({503, "x", "", "", ""}), Error::http({503, "x", "", "", ""})},
       2,
       publishFailed},
      {"a 409 is the service's word",
       {Error::http({409, "Deploy is finished.", "", "", ""})},
       1,
       "Deploy is finished."},
      {"an answer that is not JSON", {Error::other("invalid JSON: x")}, 1, "invalid JSON: x"},
  };
  for (const auto& c : cases) {
    // A new fake for each case keeps the count of finish requests from carrying over.
    fakeAPI service;
    service.answer("GET", mounts, base::Json::parse(R"({"mounts": []})"));
    service.answer("POST", begin, base::Json::parse(R"({"deployId": "d1"})"));
    for (const auto& f : c.failures) service.failWith("POST", finish, f);
    // The success waits behind the failures. For the 409 and the invalid JSON it is there but must
    // not be fetched, which the single attempt shows.
    if (c.failures.size() < 2) service.answer("POST", finish, finished);
    std::ostringstream w;
    Error e = perform(service, hc, in, files, 0, w, opts);
    EXPECT_EQ(e.text(), c.err) << c.what;
    EXPECT_EQ(service.to("POST", finish).size(), c.attempts) << c.what;
  }
}

// The service names no content that it lacks, so the one file counts as reused: 1 file, 0
// uploaded, 1 reused. The same run feeds both the lines for people and the JSON.
TEST_F(Perform, ReportsAndWritesTheResult) {
  begins(R"({"deployId": "d1", "settingsSource": "SETTINGS_SOURCE_FOLDER_FILE"})");
  api.answer("POST", finish, finished);
  std::ostringstream json;
  opts.json = &json;
  in.Branch = "main";
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(out.str(),
            "Settings: from quillo.json\ndeploy d1: 1 files, 0 uploaded\n"
            "live at https://s.example\n");
  auto r = base::Json::parse(json.str());
  EXPECT_EQ(r["url"], "https://s.example");
  EXPECT_EQ(r["reused"], 1);
  EXPECT_EQ(r["branch"], "main");
  auto sent = api.to("POST", finish);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["activate"], true);
  EXPECT_TRUE(sent[0].body["chunkSha256"].is_null()) << "nothing uploaded";
}

TEST_F(Perform, ASiteThatIgnoresConfigFilesNamesTheWebHost) {
  begins(R"({"deployId": "d1", "configIgnored": true})");
  api.answer("POST", finish, finished);
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(out.str().rfind("This site ignores config files; using the settings from "
                            "app.example\n",
                            0),
            0u)
      << out.str();
}

// The refusal gets a new message but is still found as an HTTP error, so callers that look for one
// keep working. A deploy that never began must not be finished.
TEST_F(Perform, AMissingSiteIsWordedAsSuch) {
  api.refuse("POST", begin, 404);
  Error e = run();
  ASSERT_NE(e.findHTTP(), nullptr);
  EXPECT_EQ(e.findHTTP()->msg,
            "The site \"s\" wasn't found. Add --create to make it, or run `quillo init`.");
  EXPECT_TRUE(api.to("POST", finish).empty());
}

}  // namespace
}  // namespace quillo::deploy
