// The settings command against the emulator: what get shows, what set saves, and that every bad
// value is refused before the settings are sent.
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Compared as text and not as JSON, so the key order, the indentation and the final newline are
// part of what is checked.
constexpr const char* kDefaultsShown = R"({
  "index": [
    "index.html",
    "README.md"
  ],
  "renderMarkdown": true,
  "cleanUrls": true,
  "trailingSlash": "auto",
  "spa": false,
  "notFound": "404.html",
  "redirects": [],
  "headers": [],
  "cache": [],
  "ignoreConfigFiles": false
}
)";

// Each test starts with a user, her key in env_ and a site named docs that has neither a deploy
// nor saved settings. The tests change settings through the command or over HTTP, then judge by
// its output, by what saves() finds in the emulator's log, or by the site's record.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    emu_.createUser("ann@example.com", "Ann");
    env_ = home_.env(emu_);
    env_["QUILLO_TOKEN"] = emu_.createKey("ann@example.com");
    RunResult made = runQuillo(env_, {"sites", "create", "docs"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Drops the request that created the site, so the log starts empty.
    emu_.clearRequests();
  }

  // The bodies of the settings saves received since the last clearRequests().
  std::vector<json> saves() {
    std::vector<json> out;
    for (const json& r : emu_.requests()) {
      // Other requests are passed over, so a test counts saves no matter what else the command had
      // to ask for.
      if (r["method"] == "PUT" && r["path"] == "/v1/quillo/sites/docs/settings") {
        out.push_back(json::parse(r["body"].get<std::string>()));
      }
    }
    return out;
  }

  Emulator emu_;
  Home home_;
  Env env_;
};

TEST_F(Settings, GetWithoutSavedSettingsShowsTheDefaults) {
  RunResult r = runQuillo(env_, {"settings", "get", "--site", "docs"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A site with nothing saved shows every field with its default, not an empty object.
  EXPECT_EQ(r.out, kDefaultsShown);
  EXPECT_EQ(r.err, "");
}

TEST_F(Settings, SetThenGetKeepsTheOtherFieldsAndTheBadge) {
  // cleanUrls is on by default, so turning it off is a real change. In the wire form it then looks
  // like spa: the key is simply missing.
  RunResult first = runQuillo(env_, {"settings", "set", "--site", "docs", "cleanUrls=false"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Saved. The next deploy that has no quillo.json settings uses them.\n");
  auto sent = saves();
  ASSERT_EQ(sent.size(), 1u);
  // The whole merged record in the wire form: zero values left out, the badge kept.
  EXPECT_EQ(sent[0], json::parse(R"({"settings":{"index":["index.html","README.md"],
      "renderMarkdown":true,"trailingSlash":"TRAILING_SLASH_AUTO","notFound":"404.html",
      "showBadge":true}})"));

  // --site after the words; a header value holding "=" stays whole; a later key wins.
  emu_.clearRequests();
  // Four things at once: spa=true beats the earlier spa=false, the header's "rel=b" isn't cut at
  // its "=", Add is accepted despite its capital letter, and --site may come last.
  RunResult second = runQuillo(env_, {"settings", "set", "spa=false",
                                      R"(headers=[{"for":"/*","set":{"Link":"<a>; rel=b"}}])",
                                      "trailingSlash=Add", "spa=true", "--site", "docs"});
  ASSERT_EQ(second.status, 0) << second.err;
  sent = saves();
  ASSERT_EQ(sent.size(), 1u);
  // A missing key means false. Had this save started from the defaults again, cleanUrls would be
  // back as true.
  EXPECT_FALSE(sent[0]["settings"].contains("cleanUrls")) << "kept off from the first save";
  EXPECT_EQ(sent[0]["settings"]["spa"], true);
  EXPECT_EQ(sent[0]["settings"]["showBadge"], true);

  RunResult shown = runQuillo(env_, {"settings", "get", "--site", "docs"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  json got = json::parse(shown.out);
  EXPECT_EQ(got["cleanUrls"], false);
  EXPECT_EQ(got["spa"], true);
  // Typed as Add, shown in lower case.
  EXPECT_EQ(got["trailingSlash"], "add");
  EXPECT_EQ(got["headers"], json::parse(R"([{"for":"/*","set":{"Link":"<a>; rel=b"}}])"));
  EXPECT_EQ(got["index"], json::parse(R"(["index.html","README.md"])"));
  // The badge goes out with each save so that it isn't lost, but get doesn't show it, and set
  // refuses it as an unknown setting.
  EXPECT_FALSE(got.contains("showBadge"));

  // ignoreConfigFiles may be set here, and an empty list clears the headers.
  RunResult third = runQuillo(
      env_, {"settings", "set", "--site", "docs", "ignoreConfigFiles=true", "headers=[]"});
  ASSERT_EQ(third.status, 0) << third.err;
  shown = runQuillo(env_, {"settings", "get", "--site", "docs"});
  got = json::parse(shown.out);
  EXPECT_EQ(got["ignoreConfigFiles"], true);
  // The empty list replaced the saved header instead of being taken for "no change", while spa,
  // which this save didn't name, is still on.
  EXPECT_EQ(got["headers"], json::array());
  EXPECT_EQ(got["spa"], true);
}

TEST_F(Settings, BadValuesAreRefusedBeforeAnythingIsSaved) {
  const std::string usage =
      "usage: quillo settings get [--site <name>]  |  quillo settings set [--site <name>] "
      "key=value ...";
  // The cases go from a wrong command line, through words that aren't key=value or don't fit the
  // key, to values that can be read but break a rule.
  struct Case {
    std::vector<std::string> args;
    // Two of the expected texts come from numbers. A redirect without a status is reported as 0,
    // and a maxAge of 31536001 is one second over the limit of 31536000.
    std::string err;  // a part of the error stream
  } cases[] = {
      {{"settings"}, usage},
      {{"settings", "list"}, usage},
      {{"settings", "--site", "docs", "get"}, usage},
      {{"settings", "set", "--site", "docs"}, usage},
      {{"settings", "set", "--site", "docs", "spa"}, R"("spa": write it as key=value)"},
      {{"settings", "set", "--site", "docs", "spa=yes"}, R"(spa: "yes" is not true or false)"},
      {{"settings", "set", "--site", "docs", "showBadge=false"},
       R"(unknown setting "showBadge": index, renderMarkdown, cleanUrls, trailingSlash, spa, )"
       R"(notFound, redirects, headers, cache, ignoreConfigFiles)"},
      {{"settings", "set", "--site", "docs", "redirects=[{from"},
       R"(redirects: give a JSON list, like '[{"from":"/old","to":"/new","status":301}]')"},
      {{"settings", "set", "--site", "docs",
        R"(redirects=[{"from":"old","to":"/new","status":301}])"},
       R"(settings: settings.redirects[0].from: "old" must start with /)"},
      {{"settings", "set", "--site", "docs", R"(redirects=[{"from":"/old","to":"/new"}])"},
       "settings: settings.redirects[0].status: 0 must be 200 (rewrite), 301, 302, 307 or 308"},
      {{"settings", "set", "--site", "docs", R"(cache=[{"for":"/*","maxAge":31536001}])"},
       "settings: settings.cache[0].maxAge: 31536001 must be 0 to 31536000 seconds"},
      {{"settings", "set", "--site", "docs", R"(redirects=[{"from":"/a","to":"/b","code":301}])"},
       "settings: settings.redirects: "},
      {{"settings", "set", "--site", "docs", "trailingSlash=sometimes"},
       "settings: settings.trailingSlash: "},
      {{"settings", "get"}, "which site? pass --site <name>, or run this where quillo.json is"},
  };
  for (const auto& c : cases) {
    RunResult r = runQuillo(env_, c.args);
    // The whole command line goes into each failure message, since several cases expect the same
    // error text.
    std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << line;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << line;
    // Errors belong on the error stream only, so a script reading the output never takes one for
    // settings.
    EXPECT_EQ(r.out, "") << line;
  }
  // Counts only the PUT requests, so a refused set may have read something from the service, as
  // long as it saved nothing.
  EXPECT_TRUE(saves().empty());
}

TEST_F(Settings, ProjectFileIsReadForItsWarningsWhenTheEnvironmentNamesTheSite) {
  TempDir project;
  // The file names another site and has a key that isn't known, so the two uses of the file can be
  // told apart.
  std::ofstream(project.path() + "/quillo.json") << R"({"site":"other","colour":"red"})";
  Env env = env_;
  // The variable wins over the file's "site", yet the file is still read, which shows in the
  // warning about "colour".
  env["QUILLO_SITE"] = "docs";
  RunResult r = runQuillo(env, {"settings", "get"}, "", project.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The warning goes to the error stream, so the output is still exactly the settings.
  EXPECT_EQ(r.out, kDefaultsShown);
  EXPECT_THAT(r.err, HasSubstr("warning: "));
  EXPECT_THAT(r.err, HasSubstr("ignoring unknown key \"colour\""));

  // Without the environment, the file names the site.
  env.erase("QUILLO_SITE");
  r = runQuillo(env, {"settings", "get"}, "", project.path());
  EXPECT_EQ(r.status, 1);
  // No site of that name was made here, so the run fails, and the name in the error shows that it
  // came from the file.
  EXPECT_THAT(r.err, HasSubstr("\"other\""));
}

// The service's own checks, not the client's: whatever a save is refused for, the settings saved
// before it stay as they were.
TEST_F(Settings, ARefusedSaveKeepsTheSettingsSavedBefore) {
  // Speaks HTTP directly, because the command would stop such values itself: spa=yes never gets as
  // far as a save in the test above.
  httplib::Client http(emu_.base());
  httplib::Headers auth = {{"Authorization", "Bearer " + env_["QUILLO_TOKEN"]}};
  // Reads the site's record afresh on each call. If the request fails the result is a null value,
  // which can't equal `saved`, so the checks fail instead of passing unnoticed.
  auto live = [&] {
    auto site = http.Get("/v1/quillo/sites/docs", auth);
    return site ? json::parse(site->body) : json();
  };
  auto good = http.Put("/v1/quillo/sites/docs/settings", auth, R"({"settings":{"spa":true}})",
                       "application/json");
  // Without an answer from the server the result is empty, so this must hold before its status is
  // read.
  ASSERT_TRUE(good);
  ASSERT_EQ(good->status, 200) << good->body;
  // The service returns just the field that was sent and doesn't fill in the defaults.
  const json saved = json::parse(R"({"spa":true})");
  ASSERT_EQ(live()["site"]["settings"], saved);
  EXPECT_EQ(live()["liveSettingsSource"], "SETTINGS_SOURCE_SITE");
  EXPECT_EQ(live()["role"], "SITE_ROLE_OWNER");

  struct Case {
    std::string body, message;
  };
  // The last case also turns spa off, which is valid in itself. If the service saved the good part
  // and refused only the redirect, spa would be gone from the record and the comparison below
  // would fail.
  const Case cases[] = {
      {R"({})", "The request has no settings object, so there is nothing to save."},
      {R"({"settings":[1]})", "The request has no settings object, so there is nothing to save."},
      {R"({"settings":{"spa":"yes"}})", "The settings couldn't be read: "},
      {R"({"settings":{"spa":false,"redirects":[{"from":"/a","to":"//evil.example/","status":302}]}})",
       "The settings weren't saved: settings.redirects[0].to: \"//evil.example/\": not a "
       "same-site path."},
  };
  for (const auto& c : cases) {
    auto bad = http.Put("/v1/quillo/sites/docs/settings", auth, c.body, "application/json");
    ASSERT_TRUE(bad) << c.body;
    EXPECT_EQ(bad->status, 400) << c.body;
    json body = json::parse(bad->body, nullptr, false);
    EXPECT_EQ(body["error"]["code"], "QLX-SETTINGS-INVALID") << c.body;
    // The start is enough, since the message for unreadable settings goes on with details after
    // the colon.
    EXPECT_THAT(body["error"]["message"].get<std::string>(), ::testing::StartsWith(c.message))
        << c.body;
    // Read again after each refusal, so a change is blamed on the body that caused it.
    json after = live();
    EXPECT_EQ(after["site"]["settings"], saved) << c.body;
    // The saved settings and the ones in effect are separate fields of the record, and a refused
    // save may touch neither.
    EXPECT_EQ(after["liveSettings"], saved) << c.body;
  }
}

}  // namespace
}  // namespace quillo::e2e
