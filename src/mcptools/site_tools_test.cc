/*
 * Runs the site tools and the mode words against a fake service that hands out prepared replies
 * and records the calls it gets. A test registers replies by method and path, calls a tool, then
 * compares the error text or the encoded result record. Recorded calls show what was sent, and an
 * empty record shows that a refusal came before any request. Since replies are tied to exact
 * paths, limits and escaped IDs in a path are checked along the way.
 */
#include "mcptools/site_tools.h"

#include <gtest/gtest.h>

#include "api/fake_api_test.h"
#include "mcptools/shared.h"

namespace quillo::mcptools {
namespace {

using api::fakeAPI;
using base::Json;

TEST(SharedWords, ModeNamesBothWays) {
  struct Case {
    const char* mode;
    const char* word;
  } names[] = {{"MODE_EMAILS", "emails"},
               {"MODE_PUBLIC", "public"},
               {"MODE_MEMBERS", "org"},
               {"MODE_SIGNED_IN", "signed_in"},
               {"MODE_UNSPECIFIED", "unspecified"},
               {"", ""},
               {"MODE_NEW_THING", "new_thing"},
               {"Other", "other"}};
  // The last four rows cover the fallback: the prefix is cut if present, the rest is lower-cased,
  // and the empty string stays empty.
  for (const auto& c : names) EXPECT_EQ(modeName(c.mode), c.word) << c.mode;

  struct Word {
    const char* word;
    const char* mode;  // empty: refused
  } words[] = {{"public", "MODE_PUBLIC"},
               {"Signed-In", "MODE_SIGNED_IN"},
               {"signed_in", "MODE_SIGNED_IN"},
               {"org", "MODE_MEMBERS"},
               {"members", "MODE_MEMBERS"},
               {"EMAILS", "MODE_EMAILS"},
               {" public", ""},
               {"private", ""}};
  for (const auto& w : words) {
    auto m = apiMode(w.word);
    // An empty mode marks a word that must be refused. The expected message quotes the word
    // untouched, so the space in " public" has to survive.
    if (*w.mode == '\0') {
      ASSERT_FALSE(m.has_value()) << w.word;
      EXPECT_EQ(m.error().text(), "unknown mode \"" + std::string(w.word) +
                                      "\": use public, signed_in, org or emails");
    } else {
      ASSERT_TRUE(m.has_value()) << w.word;
      EXPECT_EQ(*m, w.mode);
    }
  }
}

TEST(SiteTools, EveryToolRefusesABadSiteNameBeforeAnyRequest) {
  // One character over the limit of 40 that the message states.
  const std::string tooLong(41, 'a');
  for (const std::string& bad : {tooLong, std::string("a--b"), std::string("")}) {
    // A new fake for each bad name, so the check for no calls at the end covers this name alone.
    fakeAPI api;
    std::string want = "bad site name \"" + bad +
                       "\": 1-40 characters, lowercase letters, digits and single dashes (like "
                       "my-site)";
    EXPECT_EQ(siteStatus(api, {bad}).error().text(), want);
    EXPECT_EQ(listDeploys(api, {bad, 0}).error().text(), want);
    EXPECT_EQ(getAccess(api, {bad}).error().text(), want);
    // The other arguments in these calls are acceptable ones, so the name is the only thing left
    // to refuse.
    EXPECT_EQ(setAccess(api, {bad, "public", {}}).error().text(), want);
    EXPECT_EQ(rollback(api, {bad, "d1"}).error().text(), want);
    EXPECT_EQ(listMounts(api, {bad}).error().text(), want);
    EXPECT_EQ(addMount(api, {bad, "/app1", "app"}).error().text(), want);
    // Here the shell is good and the mounted site is bad, which shows that the second name is
    // checked as well.
    EXPECT_EQ(addMount(api, {"shell", "/app1", bad}).error().text(), want);
    EXPECT_EQ(removeMount(api, {bad, "/app1"}).error().text(), want);
    EXPECT_TRUE(api.calls.empty());
  }
}

TEST(SiteTools, ListSitesInTheServicesOrderAndEmptyAsAList) {
  fakeAPI api;
  api.answer("GET", "/v1/quillo/sites", Json::parse(R"({"sites":[
      {"name":"b","url":"https://b.example/","liveDeployId":"d9","access":{"mode":"MODE_MEMBERS"}},
      {"name":"a","url":"https://a.example/"}]})"));
  // A second reply for the same path: the first listSites call gets the two sites, the second gets
  // this empty object.
  api.answer("GET", "/v1/quillo/sites", Json::parse("{}"));
  auto got = listSites(api);
  ASSERT_TRUE(got.has_value());
  // Compared as text, so the order of sites and of members counts too. Site "a" has neither a live
  // deploy nor a mode, and both members are missing from its output.
  EXPECT_EQ(
      base::encodeJSON(listSitesOutRecord().encode(*got)),
      R"({"sites":[{"name":"b","url":"https://b.example/","liveDeployId":"d9","access":"org"},)"
      R"({"name":"a","url":"https://a.example/"}]})");
  // A required list is written as [] when empty, so a client can loop over it without first
  // checking that it exists.
  EXPECT_EQ(base::encodeJSON(listSitesOutRecord().encode(*listSites(api))), R"({"sites":[]})");
}

TEST(SiteTools, SiteStatusFindsTheLiveDeployOrNamesItAlone) {
  // Shared by the first two fakes below, so the only difference between them is whether the deploy
  // list contains d2.
  const char* site = R"({"site":{"name":"shop","url":"https://shop.example/","liveDeployId":"d2",
      "serving":"SERVING_TAKEN_DOWN","blockedReason":"Reported.","accessPolicyName":"staff",
      "access":{"mode":"MODE_EMAILS","emails":["a@x.io"],"domains":["x.io"]},
      "mountedIn":{"shellName":"home","prefix":"shop","url":"https://home.example/shop/"}}})";
  fakeAPI api;
  api.answer("GET", "/v1/quillo/sites/shop", Json::parse(site));
  // The live d2 comes second, behind the newer d3, so taking the first entry would fail. Its
  // fileCount is a string and its totalBytes a number, and both must come out as numbers.
  api.answer("GET", "/v1/quillo/sites/shop/deploys?limit=50", Json::parse(R"({"liveDeployId":"d2",
      "deploys":[{"deployId":"d3","state":"STATE_READY"},
                 {"deployId":"d2","createdAt":"2026-01-02T03:04:05Z","message":"m","sourceRef":"abc",
                  "fileCount":"12","totalBytes":3400,"state":"STATE_READY","actorName":"Ann"}]})"));
  auto got = siteStatus(api, {"shop"});
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // Compared as parsed JSON, not as text. previewUrl is absent because the deploy had none.
  EXPECT_EQ(siteStatusOutRecord().encode(*got), Json::parse(R"({
      "name":"shop","url":"https://shop.example/","serving":"taken_down","blockedReason":"Reported.",
      "access":{"mode":"emails","emails":["a@x.io"],"domains":["x.io"],"policy":"staff"},
      "live":{"deployId":"d2","createdAt":"2026-01-02T03:04:05Z","message":"m","sourceRef":"abc",
              "files":12,"bytes":3400,"state":"ready","live":true,"by":"Ann"},
      "mountedIn":"home at /shop/","mountedUrl":"https://home.example/shop/"})"));

  // The live deploy is older than the fifty newest.
  fakeAPI older;
  older.answer("GET", "/v1/quillo/sites/shop", Json::parse(site));
  older.answer("GET", "/v1/quillo/sites/shop/deploys?limit=50",
               Json::parse(R"({"liveDeployId":"d2","deploys":[{"deployId":"d3"}]})"));
  // The site says d2 is live but the list holds only d3, so siteStatus has to fall back on the
  // bare ID.
  got = siteStatus(older, {"shop"});
  ASSERT_TRUE(got.has_value());
  // files and bytes appear even as zeros, while the empty text members are left out.
  EXPECT_EQ(siteStatusOutRecord().encode(*got)["live"],
            Json::parse(R"({"deployId":"d2","files":0,"bytes":0,"live":true})"));

  fakeAPI missing;
  missing.refuse("GET", "/v1/quillo/sites/gone", 404);
  // The whole text must match, so no wording from the wrapped 404 may show through.
  EXPECT_EQ(siteStatus(missing, {"gone"}).error().text(),
            "no site named \"gone\" (list_sites shows yours)");
}

TEST(SiteTools, ListDeploysKeepsTheLimitInRange) {
  // Pairs the limit a client gives with the one the service must be asked for. Zero and -5 take
  // the default of 20, 500 and INT64_MAX are cut to 200, and 20 and 7 pass unchanged.
  struct Case {
    int64_t limit;
    const char* asked;
  } cases[] = {{0, "20"}, {-5, "20"}, {500, "200"}, {20, "20"}, {7, "7"}, {INT64_MAX, "200"}};
  for (const auto& c : cases) {
    fakeAPI api;
    // The expected number is part of the path, so the prepared reply fits only a request made with
    // that limit.
    std::string path = std::string("/v1/quillo/sites/s/deploys?limit=") + c.asked;
    api.answer("GET", path, Json::parse(R"({"deploys":[{"deployId":"a"},{"deployId":"b"}],
                                             "liveDeployId":"b"})"));
    auto got = listDeploys(api, {"s", c.limit});
    ASSERT_TRUE(got.has_value()) << c.limit << ": " << got.error().text();
    EXPECT_EQ(got->deploys.size(), 2u);
    // The reply names "b" as live, so the flag must be set on the second deploy and not on the
    // first.
    EXPECT_FALSE(got->deploys[0].live);
    EXPECT_TRUE(got->deploys[1].live);
  }
}

TEST(SiteTools, SetAccessSendsTheWholeRuleThenReadsItBack) {
  struct Case {
    std::string mode;
    std::vector<std::string> emails;
    std::string sent;  // the body's access, or the error
  } cases[] = {
      {"Signed-In", {}, R"({"mode":"MODE_SIGNED_IN","emails":[]})"},
      {"members", {"a@x.io"}, R"({"mode":"MODE_MEMBERS","emails":[]})"},
      {"emails",
       {"  Ann@X.io ", "", " ", "bob@y.io"},
       R"({"mode":"MODE_EMAILS","emails":["ann@x.io","bob@y.io"]})"},
      {"public", {"a@x.io"}, R"({"mode":"MODE_PUBLIC","emails":[]})"},
      {"emails", {" ", ""}, "mode emails needs at least one address in emails"},
      {"nobody", {}, "unknown mode \"nobody\": use public, signed_in, org or emails"},
  };
  for (const auto& c : cases) {
    fakeAPI api;
    // Both replies are registered even for the rows that must fail, so in those rows only the
    // tool's own checks can stop the requests.
    api.answer("PUT", "/v1/quillo/sites/s/access", Json::object());
    api.answer("GET", "/v1/quillo/sites/s",
               Json::parse(R"({"site":{"name":"s","access":{"mode":"MODE_PUBLIC"}}})"));
    auto got = setAccess(api, {"s", c.mode, c.emails});
    // A value starting with a brace is the rule expected in the PUT body; any other value is the
    // expected error text.
    if (c.sent.front() != '{') {
      EXPECT_EQ(got.error().text(), c.sent);
      EXPECT_TRUE(api.calls.empty());
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text();
    auto puts = api.to("PUT", "/v1/quillo/sites/s/access");
    ASSERT_EQ(puts.size(), 1u);
    // The body must hold the access rule and nothing else. The "members" and "public" rows pass an
    // address that must not appear in it.
    EXPECT_EQ(puts[0].body, Json({{"access", Json::parse(c.sent)}})) << c.mode;
    // The prepared GET says MODE_PUBLIC in every row, so "public" after asking for "emails" proves
    // that the result comes from the read-back and not from the arguments.
    EXPECT_EQ(base::encodeJSON(accessOutRecord().encode(*got)),
              R"({"site":"s","access":{"mode":"public"}})");
  }
}

TEST(SiteTools, RollbackWordsAMissingDeployAndSurvivesAFailedReadBack) {
  fakeAPI api;
  EXPECT_EQ(rollback(api, {"s", ""}).error().text(),
            "deployId is required: take one from list_deploys");
  // This must stay ahead of the requests below, as the same fake serves the whole test.
  EXPECT_TRUE(api.calls.empty());

  api.refuse("POST", "/v1/quillo/sites/s/deploys/nope:activate", 404);
  EXPECT_EQ(rollback(api, {"s", "nope"}).error().text(),
            "site \"s\" has no deploy \"nope\" (list_deploys shows its deploys)");

  // The slash in the ID "d/1" has to travel as %2F, or it would split the path in two.
  api.answer("POST", "/v1/quillo/sites/s/deploys/d%2F1:activate", Json::object());
  // The activation succeeds and only the read after it fails, which must not turn the result into
  // an error.
  api.refuse("GET", "/v1/quillo/sites/s", 500);
  auto got = rollback(api, {"s", "d/1"});
  ASSERT_TRUE(got.has_value());
  // The ID is the caller's own "d/1", without the path escaping, and url is present but empty.
  EXPECT_EQ(base::encodeJSON(rollbackOutRecord().encode(*got)),
            R"({"site":"s","liveDeployId":"d/1","url":""})");
  // An empty object was sent, unlike the DELETE in the mount test, whose body must be null.
  EXPECT_EQ(api.to("POST", "/v1/quillo/sites/s/deploys/d%2F1:activate")[0].body, Json::object());
}

TEST(SiteTools, MountsAreListedAddedAndRemovedByTheirTrimmedPrefix) {
  fakeAPI api;
  api.answer("GET", "/v1/quillo/sites/home/mounts", Json::parse(R"({"limit":"5","mounts":[
      {"prefix":"app1","siteName":"app","url":"https://home.example/app1/","access":{"mode":"MODE_PUBLIC"}}]})"));
  auto list = listMounts(api, {"home"});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(
      base::encodeJSON(listMountsOutRecord().encode(*list)),
      R"({"mounts":[{"prefix":"app1","site":"app","url":"https://home.example/app1/","access":"public"}],"limit":5})");

  api.answer("POST", "/v1/quillo/sites/home/mounts",
             Json::parse(R"({"mount":{"prefix":"app1","siteName":"app","url":"u"}})"));
  auto added = addMount(api, {"home", "/App1/", "app"});
  ASSERT_TRUE(added.has_value());
  // The prefix goes out with its capital and its slashes, as addMount leaves the checking of it to
  // the service.
  EXPECT_EQ(api.to("POST", "/v1/quillo/sites/home/mounts")[0].body,
            Json::parse(R"({"mountedSite":"app","prefix":"/App1/"})"));

  // Each spelling must reach the same path and be reported in the same form.
  for (const char* prefix : {"/app1/", "app1", "//app1"}) {
    fakeAPI del;
    del.answer("DELETE", "/v1/quillo/sites/home/mounts/app1", Json::object());
    auto got = removeMount(del, {"home", prefix});
    ASSERT_TRUE(got.has_value()) << prefix;
    EXPECT_EQ(got->removed, "/app1/");
    // One call only: the mount is deleted without a look-up before it or a read after it.
    ASSERT_EQ(del.calls.size(), 1u);
    EXPECT_TRUE(del.calls[0].body.is_null());
  }
  fakeAPI none;
  // Trimming "//" leaves nothing, so the call is refused, and the message quotes the prefix as it
  // was given.
  EXPECT_EQ(removeMount(none, {"home", "//"}).error().text(),
            "bad prefix \"//\": name the mount's path, like /app1");
  EXPECT_TRUE(none.calls.empty());
}

}  // namespace
}  // namespace quillo::mcptools
