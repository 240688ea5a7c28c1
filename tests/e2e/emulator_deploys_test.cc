// The emulator's deploy operations (plan, begin, finish, list), its mounts and the serving of
// deployed sites, spoken to over HTTP as the client speaks to them. Packs are built and sent
// with the client's own packaging library.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "net/http.h"
#include "sitepack/file.h"
#include "sitepack/upload.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using nlohmann::json;
using sitepack::File;

// A status of -1 means that no HTTP answer came. text keeps the raw body, and body holds it
// parsed, or a discarded value when it isn't JSON, so that is_object() is then false.
struct Reply {
  int status = -1;
  json body;
  std::string text;
  httplib::Headers headers;
};

// Keeps a reference to the emulator, which must outlive it, and its own copy of one user's key, so
// that a test can speak as several users side by side.
class Api {
 public:
  Api(Emulator& emu, std::string token) : emu_(emu), token_(std::move(token)) {}

  // GET and PUT are told apart, and any other method goes out as a POST. A body passed with GET is
  // dropped. The client is made anew for the call, and auth set to false leaves the key out.
  Reply call(const std::string& method, const std::string& path,
             const std::optional<json>& body = std::nullopt, bool auth = true) const {
    httplib::Client c(emu_.base());
    c.set_read_timeout(30, 0);
    httplib::Headers h;
    if (auth) h.emplace("Authorization", "Bearer " + token_);
    std::string text = body ? body->dump() : "";
    httplib::Result r = method == "GET"   ? c.Get(path, h)
                        : method == "PUT" ? c.Put(path, h, text, "application/json")
                                          : c.Post(path, h, text, "application/json");
    Reply out;
    // Without an answer r must not be dereferenced. The Reply goes back unfilled with status -1,
    // so a caller's check of the status fails and nothing crashes.
    if (!r) return out;
    out.status = r->status;
    out.text = r->body;
    out.headers = r->headers;
    // The last argument turns exceptions off: a page or an empty body is no JSON, and it must
    // reach the test as a Reply and not as a throw.
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }

  const std::string& token() const { return token_; }

 private:
  Emulator& emu_;
  std::string token_;
};

// A preview's host name starts with the first 12 letters and digits of its deploy's ID.
std::string previewKey(const std::string& deployID) {
  // The ID "ab-cd_1234567890" gives "abcd12345678": the dash and the underscore are skipped and
  // don't count toward the twelve. An ID with fewer letters and digits gives a shorter key. The
  // cast below is needed because isalnum is undefined for a negative char.
  std::string key;
  for (char c : deployID) {
    if (key.size() < 12 && std::isalnum(static_cast<unsigned char>(c))) key += c;
  }
  return key;
}

json filesJSON(const std::vector<File>& files) {
  json list = json::array();
  for (const File& f : files)
    list.push_back({{"path", f.Path}, {"sha256", f.SHA256}, {"size", f.Size}});
  return list;
}

// Keeps the given order, which tests rely on when they pick a file by its index.
std::vector<File> site(const std::vector<std::pair<std::string, std::string>>& contents) {
  std::vector<File> out;
  for (const auto& [path, content] : contents) out.push_back(sitepack::FromBytes(path, content));
  return out;
}

// A proto3 64-bit count, which arrives as a string of digits.
int64_t i64(const json& v) {
  // A plain number is accepted too, so "6" and 6 both give 6. A missing field arrives as null, on
  // which get throws, and GoogleTest reports that as a failure of the test.
  return v.is_string() ? std::stoll(v.get<std::string>()) : v.get<int64_t>();
}

// 64 characters is the length of a SHA-256 in hex, so a small letter from a to f or a digit passes
// as a hash where no real content is needed.
std::string hexOf(char c) {
  return std::string(64, c);
}

// Begins, uploads what is missing and finishes; returns the finish answer.
json deploy(const Api& api, const std::string& name, const std::vector<File>& files, bool live,
            const json& extra = json::object()) {
  // extra is copied first, so files, sourceRef and message below replace keys of the same name; it
  // is meant for other fields, such as settings.
  json body = extra;
  body["files"] = filesJSON(files);
  body["sourceRef"] = "main";
  body["message"] = "a deploy";
  Reply b = api.call("POST", "/v1/quillo/sites/" + name + "/deploys", body);
  EXPECT_EQ(b.status, 200) << b.text;
  // An EXPECT doesn't stop, and an ASSERT can't be used in a function that returns a value, so
  // failure is passed on as a JSON null, which callers detect with is_object().
  if (b.status != 200) return nullptr;
  std::vector<std::string> missing = b.body["missing"];
  std::vector<std::string> urls = b.body["uploadUrls"];
  // Stays null when the service already holds all the contents; finish takes that as no packs.
  json chunks = nullptr;
  if (!missing.empty()) {
    net::Client hc;
    auto hashes = sitepack::UploadProgress(hc, files, missing, nullptr, urls);
    EXPECT_TRUE(hashes.has_value()) << (hashes ? "" : hashes.error().text());
    if (!hashes) return nullptr;
    chunks = *hashes;
  }
  Reply f = api.call(
      "POST",
      "/v1/quillo/sites/" + name + "/deploys/" + b.body["deployId"].get<std::string>() + ":finish",
      json{{"activate", live}, {"chunkSha256", chunks}});
  EXPECT_EQ(f.status, 200) << f.text;
  return f.body;
}

json plan(const Api& api, const std::string& name, const std::vector<File>& files,
          json extra = json::object(), int want = 200) {
  // files is set in any case, so a files key in extra is lost, while live and create are filled
  // in, as true and false, just where extra lacks them. extra is taken by value, so the caller's
  // object doesn't change.
  extra["files"] = filesJSON(files);
  if (!extra.contains("live")) extra["live"] = true;
  if (!extra.contains("create")) extra["create"] = false;
  Reply r = api.call("POST", "/v1/quillo/sites/" + name + "/deploys:plan", extra);
  EXPECT_EQ(r.status, want) << r.text;
  return r.body;
}

// The ASSERT guards the lines after it, since indexing a const JSON object with a missing key is
// undefined. It leaves this helper and not the calling test, so the test goes on after a failed
// check here.
void expectRefusal(const Reply& r, int status, const std::string& code) {
  EXPECT_EQ(r.status, status) << r.text;
  ASSERT_TRUE(r.body.is_object() && r.body.contains("error")) << r.text;
  EXPECT_EQ(r.body["error"].value("code", ""), code) << r.text;
  EXPECT_FALSE(r.body["error"].value("message", "").empty()) << r.text;
}

class DeploysTest : public ::testing::Test {
 protected:
  // Works in order: the user, a key for that user, an Api holding the key, then the site notes
  // that the tests deploy to.
  void SetUp() override {
    emu_.createUser("ann@example.com", "Ann");
    api_ = std::make_unique<Api>(emu_, emu_.createKey("ann@example.com"));
    ASSERT_EQ(api().call("POST", "/v1/quillo/sites", json{{"name", "notes"}}).status, 200);
  }
  const Api& api() const { return *api_; }
  // Declared before api_, so it is destroyed after it and the reference inside Api stays valid.
  Emulator emu_;
  // A pointer, because the Api needs a key that doesn't exist until SetUp has run.
  std::unique_ptr<Api> api_;
};

// Tests use these positions: 1 is about.html, 2 is 404.html and 5 is copy.css, and they count six
// files with five distinct contents. Adding or reordering entries changes their results.
const std::vector<std::pair<std::string, std::string>> kSite = {
    {"index.html", "<h1>Home</h1>"},
    {"about.html", "<h1>About</h1>"},
    {"404.html", "<h1>Lost</h1>"},
    {"docs/index.html", "<h1>Docs</h1>"},
    {"style.css", "body{color:red}"},
    {"copy.css", "body{color:red}"},  // the same content as style.css
};

TEST_F(DeploysTest, PlansFirstSecondAndChangedDeploys) {
  auto files = site(kSite);
  int64_t total = 0;
  for (const auto& f : files) total += f.Size;
  // With sizes of 13, 14, 13, 13, 15 and 15 bytes the total is 83; leaving out copy.css, whose
  // content style.css already has, gives 68 to upload and 15 reused.
  int64_t distinct = total - files[5].Size;

  json first = plan(api(), "notes", files);
  EXPECT_TRUE(first["siteExists"]);
  EXPECT_FALSE(first.contains("liveDeployId"));
  EXPECT_EQ(first["files"]["addedCount"], 6);
  EXPECT_EQ(first["files"]["added"].size(), 6u);
  EXPECT_EQ(first["files"]["changedCount"], 0);
  EXPECT_EQ(i64(first["fileCount"]), 6);
  EXPECT_EQ(i64(first["totalBytes"]), total);
  EXPECT_EQ(i64(first["uploadBytes"]), distinct) << "a content shared by two files counts once";
  EXPECT_EQ(i64(first["reusedBytes"]), total - distinct);
  EXPECT_EQ(first["homePage"], "/index.html");
  EXPECT_TRUE(first["goesLive"]);
  EXPECT_EQ(first["plan"], "Free");
  EXPECT_EQ(i64(first["storageBefore"]), 0);
  EXPECT_EQ(i64(first["storageAfter"]), distinct);
  EXPECT_EQ(i64(first["storageLimit"]), int64_t{1} << 30);
  EXPECT_EQ(first["settingsSource"], "SETTINGS_SOURCE_DEFAULT");
  EXPECT_TRUE(first["settingsChanges"].empty()) << first.dump();
  EXPECT_EQ(first["accessBefore"]["mode"], "MODE_PUBLIC");
  EXPECT_EQ(first["accessAfter"]["mode"], "MODE_PUBLIC");
  EXPECT_TRUE(first["problems"].empty());
  EXPECT_EQ(first["fingerprint"].get<std::string>().size(), 64u);

  json done = deploy(api(), "notes", files, true);
  ASSERT_TRUE(done.is_object());
  std::string live = done["deploy"]["deployId"];

  json second = plan(api(), "notes", files);
  EXPECT_EQ(second["liveDeployId"], live);
  EXPECT_TRUE(second.contains("liveCreatedAt"));
  EXPECT_EQ(second["files"]["addedCount"], 0);
  EXPECT_EQ(second["files"]["changedCount"], 0);
  EXPECT_EQ(second["files"]["removedCount"], 0);
  EXPECT_EQ(i64(second["uploadBytes"]), 0);
  // All 83 bytes count as reused, the duplicate included, while storage counts the 68 distinct
  // bytes and doesn't grow with a repeat.
  EXPECT_EQ(i64(second["reusedBytes"]), total);
  EXPECT_EQ(i64(second["storageBefore"]), distinct);
  EXPECT_EQ(i64(second["storageAfter"]), distinct);

  // One file changed, one removed, one added.
  auto changed = files;
  // Erasing index 2 leaves index 1 in place, so changed[1] is still about.html in the upload check
  // below: its 17 bytes and the 3 of new.txt make 20.
  changed[1] = sitepack::FromBytes("about.html", "<h1>About us</h1>");
  changed.erase(changed.begin() + 2);
  changed.push_back(sitepack::FromBytes("new.txt", "new"));
  json third = plan(api(), "notes", changed);
  EXPECT_EQ(third["files"]["changed"], json::array({"about.html"}));
  EXPECT_EQ(third["files"]["removed"], json::array({"404.html"}));
  EXPECT_EQ(third["files"]["added"], json::array({"new.txt"}));
  EXPECT_EQ(i64(third["uploadBytes"]), changed[1].Size + 3);

  // Nothing at any index name: no home page.
  json bare = plan(api(), "notes", site({{"a.txt", "a"}}));
  EXPECT_EQ(bare["homePage"], "");
  // All six files of the live deploy count as removed: the plan made just before changed nothing
  // on the site.
  EXPECT_EQ(bare["files"]["removedCount"], 6);
}

TEST_F(DeploysTest, PlansANewSiteOnlyWhenCreationIsAllowed) {
  auto files = site({{"index.html", "hi"}});
  // Sent with call and not with plan, since expectRefusal needs the whole Reply and plan returns
  // just the body.
  Reply missing = api().call("POST", "/v1/quillo/sites/fresh/deploys:plan",
                             json{{"files", filesJSON(files)}, {"live", true}, {"create", false}});
  expectRefusal(missing, 404, "QLX-SITE-404");

  json p = plan(api(), "fresh", files, {{"create", true}});
  EXPECT_FALSE(p["siteExists"]);
  // A site that doesn't exist yet has no access to show, so the state before is an empty object,
  // while the state after shows the default for a new site.
  EXPECT_EQ(p["accessBefore"], json::object());
  EXPECT_EQ(p["accessAfter"]["mode"], "MODE_PUBLIC");
  EXPECT_EQ(p["files"]["addedCount"], 1);
  json members = plan(api(), "fresh", files,
                      {{"create", true}, {"accessForNewSite", {{"mode", "MODE_MEMBERS"}}}});
  EXPECT_EQ(members["accessAfter"]["mode"], "MODE_MEMBERS");

  // A name another tenant holds can be planned, but it can't be had.
  emu_.createUser("bob@example.com");
  Api bob(emu_, emu_.createKey("bob@example.com"));
  // The answer is a 200 with one problem in it, not a refusal, and siteExists is false for bob
  // although ann has a site of that name.
  json taken = plan(bob, "notes", files, {{"create", true}});
  EXPECT_FALSE(taken["siteExists"]);
  ASSERT_EQ(taken["problems"].size(), 1u) << taken.dump();
  EXPECT_NE(taken["problems"][0].get<std::string>().find("taken"), std::string::npos);
}

TEST_F(DeploysTest, FingerprintFollowsFilesLiveSettingsAndAccess) {
  auto files = site(kSite);
  std::string base = plan(api(), "notes", files)["fingerprint"];
  // Without this check, the inequalities below would also pass for a fingerprint that changes at
  // random.
  EXPECT_EQ(plan(api(), "notes", files)["fingerprint"], base) << "the same state plans the same";

  auto other = files;
  other[0] = sitepack::FromBytes("index.html", "<h1>Home!</h1>");
  json settings = {{"index", {"index.html"}}, {"spa", true}, {"showBadge", true}};
  // Each variant departs from the base request in one respect, so a fingerprint that left that
  // respect out would be caught here.
  std::vector<std::pair<std::string, json>> variants = {
      {"a changed file", {{"files", filesJSON(other)}}},
      {"settings", {{"settings", settings}, {"settingsSource", "SETTINGS_SOURCE_FOLDER_FILE"}}},
      {"access", {{"access", {{"mode", "MODE_MEMBERS"}}}}},
      {"preview instead of live", {{"live", false}}},
  };
  for (const auto& [what, extra] : variants) {
    json body = extra;
    if (!body.contains("files")) body["files"] = filesJSON(files);
    // emplace leaves an existing key alone, so the preview variant keeps its false. These requests
    // don't go through plan, which would overwrite the changed files of the first variant.
    body.emplace("live", true);
    body["create"] = false;
    Reply r = api().call("POST", "/v1/quillo/sites/notes/deploys:plan", body);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_NE(r.body["fingerprint"], base) << what;
  }

  // Settings sent with a deploy are compared with what the site serves now.
  json withSettings =
      plan(api(), "notes", files,
           {{"settings", settings}, {"settingsSource", "SETTINGS_SOURCE_FOLDER_FILE"}});
  EXPECT_EQ(withSettings["settingsSource"], "SETTINGS_SOURCE_FOLDER_FILE");
  EXPECT_FALSE(withSettings["configIgnored"]);
  json changes = withSettings["settingsChanges"];
  auto has = [&](const json& want) {
    return std::find(changes.begin(), changes.end(), want) != changes.end();
  };
  EXPECT_TRUE(has({{"field", "spa"}, {"before", "off"}, {"after", "on"}})) << changes.dump();
  EXPECT_TRUE(
      has({{"field", "index"}, {"before", "index.html, README.md"}, {"after", "index.html"}}))
      << changes.dump();
  EXPECT_TRUE(has({{"field", "notFound"}, {"before", "404.html"}, {"after", ""}}))
      << changes.dump();
  EXPECT_EQ(plan(api(), "notes", files,
                 {{"access", {{"mode", "MODE_EMAILS"}, {"emails", {"a@x.org"}}}}})["accessAfter"],
            json({{"mode", "MODE_EMAILS"}, {"emails", {"a@x.org"}}}));

  // Another deploy going live moves the fingerprint of the very same request.
  ASSERT_TRUE(deploy(api(), "notes", site({{"x.html", "x"}}), true).is_object());
  EXPECT_NE(plan(api(), "notes", files)["fingerprint"], base);
}

TEST_F(DeploysTest, ASiteThatIgnoresConfigFilesKeepsItsOwnSettings) {
  auto files = site(kSite);
  json settings = {{"spa", true}, {"index", {"index.html"}}};
  json sent = {{"settings", settings}, {"settingsSource", "SETTINGS_SOURCE_FOLDER_FILE"}};
  // Done before the switch is set, so the live deploy has spa on; the comparison further down
  // needs that as its "before".
  json used = deploy(api(), "notes", files, true, sent);
  ASSERT_TRUE(used.is_object());
  EXPECT_EQ(used["deploy"]["settingsSource"], "SETTINGS_SOURCE_FOLDER_FILE");

  emu_.control("POST", "/_control/access/ignore-config", {{"site", "notes"}, {"ignore", true}});
  json p = plan(api(), "notes", files, sent);
  EXPECT_TRUE(p["configIgnored"]);
  EXPECT_EQ(p["settingsSource"], "SETTINGS_SOURCE_DEFAULT");
  // A setting that is off is left out of the answer here, though the list of changes spells it as
  // "off".
  EXPECT_FALSE(p["settings"].contains("spa")) << p["settings"].dump();
  // Against the live deploy, which was served with its own file's settings, spa goes off again.
  json back = {{"field", "spa"}, {"before", "on"}, {"after", "off"}};
  EXPECT_NE(std::find(p["settingsChanges"].begin(), p["settingsChanges"].end(), back),
            p["settingsChanges"].end())
      << p["settingsChanges"].dump();
  EXPECT_FALSE(plan(api(), "notes", files)["configIgnored"]) << "nothing sent, nothing ignored";

  json body = sent;
  body["files"] = filesJSON(files);
  // Begun but not finished, and still listed: that is why two deploys are expected below, with
  // this one, the newest, at index 0.
  Reply b = api().call("POST", "/v1/quillo/sites/notes/deploys", body);
  ASSERT_EQ(b.status, 200) << b.text;
  EXPECT_TRUE(b.body["configIgnored"]);
  EXPECT_EQ(b.body["settingsSource"], "SETTINGS_SOURCE_DEFAULT");

  // Each deploy in the list tells where its settings came from.
  Reply list = api().call("GET", "/v1/quillo/sites/notes/deploys");
  ASSERT_EQ(list.body["deploys"].size(), 2u) << list.text;
  EXPECT_EQ(list.body["deploys"][0]["settingsSource"], "SETTINGS_SOURCE_DEFAULT");
  EXPECT_EQ(list.body["deploys"][1]["settingsSource"], "SETTINGS_SOURCE_FOLDER_FILE");
}

TEST_F(DeploysTest, SavedSettingsServeDeploysWithoutTheirOwnAndBadSettingsAreRefused) {
  // Saved on the site and not sent with a deploy. The plan below sends no settings of its own and
  // so gets SETTINGS_SOURCE_SITE.
  Reply put = api().call("PUT", "/v1/quillo/sites/notes/settings",
                         json{{"settings", {{"index", {"start.html"}}, {"cleanUrls", true}}}});
  ASSERT_EQ(put.status, 200) << put.text;
  // Both names exist, so serving "start" shows that the saved index list decided and not the
  // default, which would pick index.html.
  auto files = site({{"start.html", "start"}, {"index.html", "index"}});
  json p = plan(api(), "notes", files);
  EXPECT_EQ(p["settingsSource"], "SETTINGS_SOURCE_SITE");
  EXPECT_EQ(p["homePage"], "/start.html");
  json done = deploy(api(), "notes", files, true);
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(visit(emu_.siteURL("notes")).body, "start");

  // Settings the client's own rules refuse are refused with the rule's words.
  json bad = {{"redirects", {{{"from", "/a"}, {"to", "/b"}}}}};
  Reply r = api().call("POST", "/v1/quillo/sites/notes/deploys:plan",
                       json{{"files", filesJSON(files)},
                            {"settings", bad},
                            {"settingsSource", "SETTINGS_SOURCE_FOLDER_FILE"}});
  expectRefusal(r, 400, "QLX-SETTINGS-INVALID");
  // The message names the place: the first redirect in the list has from and to but no status.
  EXPECT_NE(r.text.find("redirects[0].status"), std::string::npos) << r.text;
  expectRefusal(api().call("POST", "/v1/quillo/sites/notes/deploys",
                           json{{"files", filesJSON(files)}, {"settings", bad}}),
                400, "QLX-SETTINGS-INVALID");
}

TEST_F(DeploysTest, PlanReportsProblemsOfLimitsAndStorage) {
  // The limit is 10 bytes, so storage is exceeded as well and both kinds of problem appear in one
  // answer.
  emu_.control("POST", "/_control/storage",
               {{"email", "ann@example.com"}, {"limit", 10}, {"plan", "Tiny"}});
  // The files are made up, since a plan needs hashes and sizes but no content. 52428801 is one
  // byte over 50 MiB. The other size is the string "7", the proto3 form of a 64-bit number, and it
  // counts: 52428801 + 7 = 52428808.
  json body = {
      {"files", json::array({{{"path", "big.bin"}, {"sha256", hexOf('a')}, {"size", 52428801}},
                             {{"path", "ok.bin"}, {"sha256", hexOf('b')}, {"size", "7"}}})},
      {"live", true},
      {"create", false}};
  Reply r = api().call("POST", "/v1/quillo/sites/notes/deploys:plan", body);
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["plan"], "Tiny");
  EXPECT_EQ(i64(r.body["storageLimit"]), 10);
  EXPECT_EQ(i64(r.body["storageAfter"]), 52428808);
  std::string problems = r.body["problems"].dump();
  EXPECT_EQ(r.body["problems"].size(), 2u) << problems;
  EXPECT_NE(problems.find("big.bin"), std::string::npos) << problems;
  EXPECT_NE(problems.find("Tiny"), std::string::npos) << problems;

  // A malformed list is a refusal, not a problem.
  expectRefusal(api().call("POST", "/v1/quillo/sites/notes/deploys:plan",
                           json{{"files", {{{"path", "a"}, {"sha256", "ABC"}, {"size", 1}}}}}),
                400, "QLX-BAD-REQUEST");
}

TEST_F(DeploysTest, BeginChecksItsLimits) {
  auto one = [](const std::string& path, int64_t size, const std::string& sha) {
    return json{{"path", path}, {"sha256", sha}, {"size", size}};
  };
  json many = json::array();
  for (int i = 0; i < 20001; ++i) many.push_back(one("f" + std::to_string(i), 1, hexOf('c')));
  // Where a rule has a number, the case oversteps it by one: 20,001 files for 20,000, 1025
  // characters for 1024, 257 for 256, and one byte more than 50 MiB.
  struct Case {
    const char* what;
    json body;
  } cases[] = {
      {"no files", {{"files", json::array()}}},
      {"20,001 files", {{"files", many}}},
      {"a file over 50 MiB", {{"files", {one("big", 52428801, hexOf('a'))}}}},
      {"a path of 1025 characters", {{"files", {one(std::string(1025, 'p'), 1, hexOf('a'))}}}},
      {"an empty path", {{"files", {one("", 1, hexOf('a'))}}}},
      {"a hash in capitals", {{"files", {one("a", 1, std::string(64, 'A'))}}}},
      {"a path twice", {{"files", {one("a", 1, hexOf('a')), one("a", 2, hexOf('b'))}}}},
      {"a source ref of 257 characters",
       {{"files", {one("a", 1, hexOf('a'))}}, {"sourceRef", std::string(257, 'r')}}},
      {"a message of 1025 characters",
       {{"files", {one("a", 1, hexOf('a'))}}, {"message", std::string(1025, 'm')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefusal(api().call("POST", "/v1/quillo/sites/notes/deploys", c.body), 400,
                  "QLX-BAD-REQUEST");
  }

  // The limits themselves pass: 20,000 files, 50 MiB, 1024 characters (here two-byte ones).
  many.erase(many.end() - 1);
  Reply ok = api().call("POST", "/v1/quillo/sites/notes/deploys", json{{"files", many}});
  ASSERT_EQ(ok.status, 200) << ok.text.substr(0, 300);
  // One missing entry for 20,000 files, since they share a hash and missing lists contents, not
  // paths.
  EXPECT_EQ(ok.body["missing"], json::array({hexOf('c')}));
  std::string longPath;
  // é is two bytes in UTF-8, so the path is 2048 bytes long; a limit counted in bytes would refuse
  // it.
  for (int i = 0; i < 1024; ++i) longPath += "é";
  Reply edge = api().call("POST", "/v1/quillo/sites/notes/deploys",
                          json{{"files", {one(longPath, 52428800, hexOf('d'))}},
                               {"sourceRef", std::string(256, 'r')},
                               {"message", std::string(1024, 'm')}});
  EXPECT_EQ(edge.status, 200) << edge.text;

  expectRefusal(api().call("POST", "/v1/quillo/sites/gone/deploys",
                           json{{"files", {one("a", 1, hexOf('a'))}}}),
                404, "QLX-SITE-404");
}

TEST_F(DeploysTest, BeginListsMissingContentAndOneAddressPerPack) {
  // Declared sizes decide the packs: two 50 MiB contents fit in one pack of 128 MiB, a third
  // starts another; forty need twenty packs, and no more than sixteen addresses are handed out.
  auto begin = [&](int n, int64_t size) {
    json files = json::array();
    for (int i = 0; i < n; ++i) {
      std::string sha = hexOf('0');
      std::string digits = std::to_string(i);
      // Writes i in decimal over the last of 64 zeros: 12 gives 62 zeros and then "12". Decimal
      // digits are also hex digits, so the hashes are well formed, and they differ from file to
      // file.
      sha.replace(64 - digits.size(), digits.size(), digits);
      files.push_back({{"path", "f" + std::to_string(i)}, {"sha256", sha}, {"size", size}});
    }
    return api().call("POST", "/v1/quillo/sites/notes/deploys", json{{"files", files}});
  };
  // Two contents are 104857600 bytes, under the 134217728 of a pack; three are 157286400 and need
  // a second. Forty at two a pack would be twenty, cut to sixteen.
  struct Case {
    int files;
    int64_t size;
    size_t urls;
  } cases[] = {{1, 10, 1}, {2, 52428800, 1}, {3, 52428800, 2}, {40, 52428800, 16}};
  for (const auto& c : cases) {
    Reply r = begin(c.files, c.size);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["missing"].size(), static_cast<size_t>(c.files));
    EXPECT_EQ(r.body["uploadUrls"].size(), c.urls) << c.files << " files of " << c.size;
    EXPECT_FALSE(r.body["configIgnored"]);
    EXPECT_EQ(r.body["settingsSource"], "SETTINGS_SOURCE_DEFAULT");
  }

  // Once content is held, only the rest is missing, each content once.
  auto files = site(kSite);
  ASSERT_TRUE(deploy(api(), "notes", files, true).is_object());
  auto next = files;
  next.push_back(sitepack::FromBytes("a.txt", "fresh"));
  next.push_back(sitepack::FromBytes("b.txt", "fresh"));
  Reply r = api().call("POST", "/v1/quillo/sites/notes/deploys",
                       json{{"files", filesJSON(next)},
                            {"settings", {{"spa", true}}},
                            {"settingsSource", "SETTINGS_SOURCE_CONFIG_FLAG"}});
  ASSERT_EQ(r.status, 200) << r.text;
  // next[6] is a.txt, the first file after the six of kSite. b.txt has the same content, so one
  // hash is missing and one address is enough.
  EXPECT_EQ(r.body["missing"], json::array({next[6].SHA256}));
  EXPECT_EQ(r.body["uploadUrls"].size(), 1u);
  EXPECT_EQ(r.body["settingsSource"], "SETTINGS_SOURCE_CONFIG_FLAG");
  Reply none =
      api().call("POST", "/v1/quillo/sites/notes/deploys", json{{"files", filesJSON(files)}});
  // Empty lists and not nulls, so deploy can read both as vectors without a check.
  EXPECT_EQ(none.body["missing"], json::array());
  EXPECT_EQ(none.body["uploadUrls"], json::array());
}

TEST_F(DeploysTest, FinishChecksThePacksAndGoesLiveWhenAsked) {
  auto files = site(kSite);
  Reply b =
      api().call("POST", "/v1/quillo/sites/notes/deploys",
                 json{{"files", filesJSON(files)}, {"message", "first"}, {"sourceRef", "main"}});
  ASSERT_EQ(b.status, 200) << b.text;
  std::string id = b.body["deployId"];
  // Used for the refused attempts and the accepted finishes alike, so the test also shows that a
  // refusal leaves the deploy open to a later, correct finish.
  std::string finish = "/v1/quillo/sites/notes/deploys/" + id + ":finish";

  expectRefusal(api().call("POST", finish, json{{"activate", true}, {"chunkSha256", nullptr}}), 409,
                "QLX-CONTENT-MISSING");
  // The hash is well formed, but no pack with it was uploaded: a different refusal from naming no
  // pack at all, as above.
  expectRefusal(api().call("POST", finish, json{{"activate", true}, {"chunkSha256", {hexOf('e')}}}),
                409, "QLX-PACK-MISSING");
  // One more than the sixteen addresses that begin hands out at most. The number alone makes it a
  // bad request, although none of these packs exists either.
  json seventeen = json::array();
  for (int i = 0; i < 17; ++i) seventeen.push_back(hexOf('e'));
  expectRefusal(api().call("POST", finish, json{{"activate", true}, {"chunkSha256", seventeen}}),
                400, "QLX-BAD-REQUEST");
  expectRefusal(api().call("POST", finish, json{{"chunkSha256", {"nothex"}}}), 400,
                "QLX-BAD-REQUEST");
  expectRefusal(api().call("POST", "/v1/quillo/sites/notes/deploys/nope:finish", json::object()),
                404, "QLX-DEPLOY-404");

  net::Client hc;
  // Uploaded here and not through deploy, because the test needs the same pack hashes for two
  // finishes.
  auto hashes =
      sitepack::UploadProgress(hc, files, b.body["missing"], nullptr, b.body["uploadUrls"]);
  ASSERT_TRUE(hashes.has_value()) << hashes.error().text();

  // Finished as a preview: ready, not live.
  Reply f = api().call("POST", finish, json{{"activate", false}, {"chunkSha256", *hashes}});
  ASSERT_EQ(f.status, 200) << f.text;
  EXPECT_EQ(f.body["deploy"]["state"], "STATE_READY");
  EXPECT_EQ(f.body["deploy"]["previewUrl"], emu_.siteURL(previewKey(id) + "--notes"));
  EXPECT_EQ(i64(f.body["deploy"]["fileCount"]), 6);
  EXPECT_EQ(f.body["deploy"]["message"], "first");
  EXPECT_EQ(f.body["deploy"]["actorName"], "Ann");
  EXPECT_EQ(f.body["site"]["name"], "notes");
  EXPECT_EQ(f.body["site"]["url"], emu_.siteURL("notes"));
  // With no live deploy the key is absent, not empty.
  EXPECT_FALSE(f.body["site"].contains("liveDeployId"));

  // The same finish again (as after a lost answer), now live.
  Reply again = api().call("POST", finish, json{{"activate", true}, {"chunkSha256", *hashes}});
  ASSERT_EQ(again.status, 200) << again.text;
  // A finished deploy can be finished again: the preview made above becomes live with the same
  // packs.
  EXPECT_EQ(again.body["site"]["liveDeployId"], id);

  // A later deploy that needs nothing finishes with no packs at all.
  Reply b2 =
      api().call("POST", "/v1/quillo/sites/notes/deploys", json{{"files", filesJSON(files)}});
  ASSERT_EQ(b2.status, 200);
  EXPECT_TRUE(b2.body["missing"].empty());
  std::string id2 = b2.body["deployId"];
  // Null was refused for the first deploy, when content was missing, and is accepted here, where
  // nothing is.
  Reply f2 = api().call("POST", "/v1/quillo/sites/notes/deploys/" + id2 + ":finish",
                        json{{"activate", true}, {"chunkSha256", nullptr}});
  ASSERT_EQ(f2.status, 200) << f2.text;
  EXPECT_EQ(f2.body["site"]["liveDeployId"], id2);

  // A deploy that failed can't be finished.
  Reply b3 =
      api().call("POST", "/v1/quillo/sites/notes/deploys", json{{"files", filesJSON(files)}});
  std::string id3 = b3.body["deployId"];
  // The control surface sets the failed state directly. This deploy lacks no content, so missing
  // content can't be the reason for the 409 that follows.
  emu_.control("POST", "/_control/deploy-state", {{"deployId", id3}, {"state", "failed"}});
  expectRefusal(
      api().call("POST", "/v1/quillo/sites/notes/deploys/" + id3 + ":finish", json::object()), 409,
      "QLX-DEPLOY-FAILED");

  // The list: newest first, with the live deploy.
  Reply list = api().call("GET", "/v1/quillo/sites/notes/deploys?limit=2");
  ASSERT_EQ(list.status, 200) << list.text;
  ASSERT_EQ(list.body["deploys"].size(), 2u);
  // The failed deploy is still listed, while liveDeployId stays with the last one that went live.
  EXPECT_EQ(list.body["deploys"][0]["deployId"], id3);
  EXPECT_EQ(list.body["deploys"][1]["deployId"], id2);
  EXPECT_EQ(list.body["liveDeployId"], id2);
  EXPECT_EQ(api().call("GET", "/v1/quillo/sites/notes/deploys").body["deploys"].size(), 3u);
  // A limit of 201 is refused, not lowered to a maximum.
  expectRefusal(api().call("GET", "/v1/quillo/sites/notes/deploys?limit=201"), 400,
                "QLX-BAD-REQUEST");
}

TEST_F(DeploysTest, ServesTheLiveDeployAndPreviews) {
  auto files = site(kSite);
  json first = deploy(api(), "notes", files, true);
  ASSERT_TRUE(first.is_object());
  std::string firstID = first["deploy"]["deployId"];

  // siteURL ends in a slash, so the cases append their paths without one.
  const std::string live = emu_.siteURL("notes");
  const std::string firstPreview = emu_.siteURL(previewKey(firstID) + "--notes");
  // An empty body or type isn't checked, as in the 400 case and two of the 404 cases. The encoded
  // dots (%2e%2e) are refused with 400 and not resolved to about.html.
  struct Case {
    std::string url;
    int status;
    std::string body;  // expected content, or the Location for a redirect
    std::string type = "";
  } cases[] = {
      {live, 200, "<h1>Home</h1>", "text/html; charset=utf-8"},
      {live + "about", 200, "<h1>About</h1>"},
      {live + "about.html", 200, "<h1>About</h1>"},
      {live + "docs", 301, "/docs/"},
      {live + "docs/", 200, "<h1>Docs</h1>"},
      {live + "style.css", 200, "body{color:red}", "text/css; charset=utf-8"},
      {live + "nothing/here", 404, "<h1>Lost</h1>", "text/html; charset=utf-8"},
      {live + "docs/%2e%2e/about.html", 400, ""},
      {emu_.siteURL("nosuchsite"), 404, ""},
      // The old addresses on the bare host lead to the site's own.
      {emu_.base() + "/s/notes/docs/?q=1", 301, live + "docs/?q=1"},
      {emu_.base() + "/s/notes", 301, live},
      {emu_.base() + "/p/" + firstID + "/about", 301, firstPreview + "about"},
      {emu_.base() + "/p/nope/", 404, ""},
  };
  for (const auto& c : cases) {
    // visit must hand back the redirect itself for the 301 cases; a followed one would show the
    // target's status and no Location.
    Page r = visit(c.url);
    EXPECT_EQ(r.status, c.status) << c.url;
    if (c.status == 301) {
      EXPECT_EQ(r.header("location"), c.body) << c.url;
    } else if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.url;
    }
    if (!c.type.empty()) {
      EXPECT_EQ(r.header("content-type"), c.type) << c.url;
    }
  }

  // A preview with its own settings: the live site doesn't change, the preview follows them.
  auto next =
      site({{"index.html", "<h1>Next</h1>"}, {"app.js", "go()"}, {"about.html", "<h1>A2</h1>"}});
  // Each setting has a check below. spa and cleanUrls act together: without clean URLs /about
  // finds no file, and spa then answers it with the index and not with a 404.
  json settings = {{"index", {"index.html"}},
                   {"cleanUrls", false},
                   {"spa", true},
                   {"redirects", {{{"from", "/old/*"}, {"to", "/about.html"}, {"status", 302}}}},
                   {"headers", {{{"for", "/*"}, {"set", {{"X-Frame-Options", "DENY"}}}}}},
                   {"cache", {{{"for", "/app.js"}, {"maxAge", "60"}, {"immutable", true}}}}};
  json second = deploy(api(), "notes", next, false,
                       {{"settings", settings}, {"settingsSource", "SETTINGS_SOURCE_FOLDER_FILE"}});
  ASSERT_TRUE(second.is_object());
  std::string id = second["deploy"]["deployId"];
  EXPECT_EQ(second["site"]["liveDeployId"], firstID);
  std::string p = second["deploy"]["previewUrl"];
  EXPECT_EQ(p, emu_.siteURL(previewKey(id) + "--notes"));
  EXPECT_EQ(visit(live).body, "<h1>Home</h1>");
  EXPECT_EQ(visit(p).body, "<h1>Next</h1>");
  EXPECT_EQ(visit(p).header("x-frame-options"), "DENY");
  EXPECT_EQ(visit(p + "app.js").header("cache-control"), "public, max-age=60, immutable");
  Page spa = visit(p + "some/route");
  EXPECT_EQ(spa.status, 200);
  EXPECT_EQ(spa.body, "<h1>Next</h1>") << "spa answers every unknown path with the index";
  Page old = visit(p + "old/page");
  EXPECT_EQ(old.status, 302);
  EXPECT_EQ(old.header("location"), "/about.html");
  EXPECT_EQ(visit(p + "about").body, "<h1>Next</h1>") << "without clean URLs /about is no file";
  EXPECT_EQ(visit(p + "about.html").body, "<h1>A2</h1>");
  EXPECT_EQ(visit(firstPreview + "about").body, "<h1>About</h1>");
  EXPECT_EQ(visit(emu_.siteURL("000000000000--notes")).status, 404);

  // A site that isn't public is served only to someone it lets in.
  ASSERT_EQ(api()
                .call("POST", "/v1/quillo/sites",
                      json{{"name", "inner"}, {"access", {{"mode", "MODE_MEMBERS"}}}})
                .status,
            200);
  ASSERT_TRUE(deploy(api(), "inner", site({{"index.html", "secret"}}), true).is_object());
  const std::string inner = emu_.siteURL("inner");
  EXPECT_EQ(visit(inner).status, 302) << "a visitor is sent to sign in";
  // Three visitors tell the answers apart: one who isn't signed in gets 302; eve, who is known but
  // not let in, gets 403; and ann, who made the site, gets 200.
  emu_.createUser("eve@example.com");
  std::string eve = emu_.createKey("eve@example.com");
  EXPECT_EQ(visit(inner, {{"Authorization", "Bearer " + eve}}).status, 403);
  Page mine = visit(inner, {{"Authorization", "Bearer " + api().token()}});
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.body, "secret");
}

TEST_F(DeploysTest, MountsShowInSitesListsAndServing) {
  ASSERT_EQ(api().call("POST", "/v1/quillo/sites", json{{"name", "app"}}).status, 200);
  // Both sites need a live deploy: the shell answers for its own paths, and app for those under
  // the prefix.
  ASSERT_TRUE(deploy(api(), "notes", site(kSite), true).is_object());
  ASSERT_TRUE(deploy(api(), "app", site({{"index.html", "app home"}}), true).is_object());
  // The prefix goes in with slashes, as "/app1/", and is reported without them, as "app1"; the URL
  // ends in a slash again.
  emu_.control("POST", "/_control/mounts",
               {{"shell", "notes"}, {"prefix", "/app1/"}, {"site", "app"}});

  Reply got = api().call("GET", "/v1/quillo/sites/app");
  EXPECT_EQ(
      got.body["site"]["mountedIn"],
      json({{"shellName", "notes"}, {"prefix", "app1"}, {"url", emu_.siteURL("notes") + "app1/"}}));
  EXPECT_FALSE(api().call("GET", "/v1/quillo/sites/notes").body["site"].contains("mountedIn"));

  Reply mounts = api().call("GET", "/v1/quillo/sites/notes/mounts");
  ASSERT_EQ(mounts.status, 200) << mounts.text;
  ASSERT_EQ(mounts.body["mounts"].size(), 1u);
  EXPECT_EQ(mounts.body["mounts"][0]["prefix"], "app1");
  EXPECT_EQ(mounts.body["mounts"][0]["siteName"], "app");
  EXPECT_EQ(mounts.body["mounts"][0]["url"], emu_.siteURL("notes") + "app1/");
  EXPECT_EQ(mounts.body["mounts"][0]["access"]["mode"], "MODE_PUBLIC");
  EXPECT_EQ(i64(mounts.body["limit"]), 5);
  // Mounts are listed from the shell's side; app, the mounted site, tells of it through mountedIn
  // instead.
  EXPECT_TRUE(api().call("GET", "/v1/quillo/sites/app/mounts").body["mounts"].empty());
  expectRefusal(api().call("GET", "/v1/quillo/sites/gone/mounts"), 404, "QLX-SITE-404");

  const std::string shell = emu_.siteURL("notes");
  EXPECT_EQ(visit(shell + "app1/").body, "app home");
  EXPECT_EQ(visit(shell + "app1").header("location"), "/app1/");
  EXPECT_EQ(visit(shell + "about").body, "<h1>About</h1>");
  EXPECT_EQ(visit(emu_.siteURL("app")).body, "app home") << "a mounted site keeps its own address";
}

TEST_F(DeploysTest, AWithheldSiteShowsWhyAndIsNotServedUntilItIsOkAgain) {
  ASSERT_TRUE(deploy(api(), "notes", site(kSite), true).is_object());
  json site0 = api().call("GET", "/v1/quillo/sites/notes").body["site"];
  EXPECT_EQ(site0["serving"], "SERVING_OK");
  EXPECT_FALSE(site0.contains("blockedReason"));

  // The control surface takes the word taken_down, and the API reports it as SERVING_TAKEN_DOWN.
  // The reason given here must turn up both in the site's record and on the 503 page.
  emu_.control(
      "POST", "/_control/serving",
      {{"site", "notes"}, {"serving", "taken_down"}, {"blockedReason", "Reported as phishing."}});
  json held = api().call("GET", "/v1/quillo/sites/notes").body["site"];
  EXPECT_EQ(held["serving"], "SERVING_TAKEN_DOWN");
  EXPECT_EQ(held["blockedReason"], "Reported as phishing.");
  EXPECT_EQ(api().call("GET", "/v1/quillo/sites").body["sites"][0]["serving"],
            "SERVING_TAKEN_DOWN");
  Page r = visit(emu_.siteURL("notes"));
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.body.find("Reported as phishing."), std::string::npos) << r.body;

  // The reason "x" sent along with ok must not show up in the site's record.
  emu_.control("POST", "/_control/serving",
               {{"site", "notes"}, {"serving", "ok"}, {"blockedReason", "x"}});
  json back = api().call("GET", "/v1/quillo/sites/notes").body["site"];
  EXPECT_EQ(back["serving"], "SERVING_OK");
  EXPECT_FALSE(back.contains("blockedReason"));
  // The old page is back without a new deploy, so withholding the site left its live deploy in
  // place.
  EXPECT_EQ(visit(emu_.siteURL("notes")).body, "<h1>Home</h1>");

  // A plain client, because the status of the refusal is what is checked: an unknown serving word
  // gives 400, and an unknown site with an accepted word gives 404.
  httplib::Client control(emu_.base());
  EXPECT_EQ(control
                .Post("/_control/serving", json({{"site", "notes"}, {"serving", "gone"}}).dump(),
                      "application/json")
                ->status,
            400);
  EXPECT_EQ(control
                .Post("/_control/serving", json({{"site", "nope"}, {"serving", "held"}}).dump(),
                      "application/json")
                ->status,
            404);
}

}  // namespace
}  // namespace quillo::e2e
