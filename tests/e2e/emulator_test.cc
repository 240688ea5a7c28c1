// The emulator on its own, spoken to over HTTP as the client and the tests speak to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <regex>
#include <thread>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using nlohmann::json;

// Both helpers below fill one of these, so tests compare plain fields and need not test the
// library's result for null. When the answer isn't JSON, body holds a discarded value: is_object()
// and contains() are false on it, but indexing it by key throws, so check the status first. Only
// call() fills contentType.
struct Reply {
  int status = -1;  // -1: no answer (transport failure)
  json body;
  std::string text;
  std::string contentType;
};

// Sends one request over a client of its own, so no connection or header carries over between
// calls. An empty token sends no Authorization header at all. GET and DELETE drop the body, and
// any method other than those two goes out as a POST.
Reply call(const Emulator& emu, const std::string& method, const std::string& path,
           const std::string& token = "", const std::optional<json>& body = std::nullopt) {
  httplib::Client c(emu.base());
  // An emulator that hangs ends here after ten seconds as status -1 instead of stalling the whole
  // run.
  c.set_read_timeout(10, 0);
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  // Without a body a POST carries empty text, not {}, though still typed as application/json.
  // Tests that want an empty object pass json::object().
  std::string text = body ? body->dump() : "";
  httplib::Result r = method == "GET"      ? c.Get(path, h)
                      : method == "DELETE" ? c.Delete(path, h)
                                           : c.Post(path, h, text, "application/json");
  Reply out;
  if (!r) return out;
  out.status = r->status;
  out.text = r->body;
  out.contentType = r->get_header_value("Content-Type");
  // The false turns parse exceptions off: HTML or empty text gives a discarded value, and the raw
  // text stays in out.text for the failure messages.
  out.body = json::parse(r->body, nullptr, false);
  return out;
}

// Posts URL-encoded fields to the token endpoint, without a bearer token, as an OAuth token
// request does. As in call(), a transport failure leaves status at -1.
Reply form(const Emulator& emu, const httplib::Params& fields) {
  httplib::Client c(emu.base());
  auto r = c.Post("/auth/realms/quillo/protocol/openid-connect/token", fields);
  Reply out;
  if (!r) return out;
  out.status = r->status;
  out.text = r->body;
  out.body = json::parse(r->body, nullptr, false);
  return out;
}

// The claims of a JWT, read without checking the signature (as the client reads them).
json claimsOf(const std::string& jwt) {
  size_t a = jwt.find('.'), b = jwt.rfind('.');
  // A JWT is header.claims.signature, so the claims lie between the first and the last dot. With
  // no dot a is npos; with a single dot a equals b; neither has a middle part.
  if (a == std::string::npos || a == b) return nullptr;
  std::string mid = jwt.substr(a + 1, b - a - 1);
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Base64url by hand: each character adds 6 bits, and a byte is taken as soon as 8 are waiting.
  // For "eyJ" the values are 30, 50 and 9: after two, acc is 1970 with 12 bits, and 1970 >> 4 is
  // 123, '{'. After the third, acc is 126089 with 10 bits, and >> 2 masked to 8 bits gives 34, the
  // quote. Old high bits shift out of the unsigned value harmlessly.
  unsigned acc = 0;
  int bits = 0;
  for (char ch : mid) {
    size_t v = alphabet.find(ch);
    // The padding sign '=' is not in the alphabet either, so a padded part is refused; JWTs are
    // written without padding.
    if (v == std::string::npos) return nullptr;
    acc = acc << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  // Up to 6 leftover bits are dropped, as they don't make a whole byte. Text that isn't JSON comes
  // back discarded, so callers check is_object().
  return json::parse(out, nullptr, false);
}

// Used with regex_match, which must cover the whole string, so a longer text that merely contains
// such a reference fails.
const std::regex kReference("[A-Z0-9]{4}-[A-Z0-9]{4}");

// A refusal in the nested form with the given status and code.
void expectNested(const Reply& r, int status, const std::string& code) {
  // A wrong status is recorded and the checks go on, so one run shows the code as well. The ASSERT
  // after it leaves only this helper: the calling test continues even when the form is wrong.
  EXPECT_EQ(r.status, status) << r.text;
  ASSERT_TRUE(r.body.is_object() && r.body.contains("error")) << r.text;
  const json& e = r.body["error"];
  EXPECT_EQ(e.value("code", ""), code) << r.text;
  std::string msg = e.value("message", "");
  // The empty check must come first, since msg[0] is read after it. The cast is needed because
  // isupper is undefined for negative char values, which UTF-8 bytes can be.
  EXPECT_TRUE(!msg.empty() && std::isupper(static_cast<unsigned char>(msg[0]))) << r.text;
  EXPECT_TRUE(std::regex_match(e.value("reference", ""), kReference)) << r.text;
}

// Checks what a user sees at start: the printed lines, then that the printed key really opens the
// API, and last the files the emulator leaves on disk.
TEST(EmulatorStart, PrintsAddressVariablesAndAUsableKey) {
  Emulator emu;
  const auto& lines = emu.startLines();
  // Six is the address line, the four exports and at least one more. It is an ASSERT because
  // lines[0] is read next.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("quillo-emulator listening on http://127\\.0\\.0\\.1:[0-9]+")))
      << lines[0];
  const std::string& b = emu.base();
  std::vector<std::string> want = {
      "export QUILLO_API=" + b, "export QUILLO_AUTH=" + b + "/auth/realms/quillo",
      "export QUILLO_WEB=" + b, "export QUILLO_GET=" + b + "/releases"};
  // Searched for one by one, so the order of the exports and any extra lines between them don't
  // matter.
  for (const auto& w : want) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
  }
  // rfind with position 0 can match only at the very start, so this is a prefix test that doesn't
  // scan the string.
  EXPECT_EQ(emu.defaultKey().rfind("qlo_pat_", 0), 0u) << emu.defaultKey();

  auto r = call(emu, "GET", "/v1/me/tenants", emu.defaultKey());
  ASSERT_EQ(r.status, 200) << r.text;
  const json& t = r.body["tenants"];
  // Must stop the test on a mismatch: t is const, and indexing a const array past its end is
  // undefined. The order matters too, as the personal space is expected before the organization.
  ASSERT_EQ(t.size(), 2u) << r.text;
  EXPECT_EQ(t[0]["tenant"]["type"], "TENANT_TYPE_PERSONAL");
  EXPECT_EQ(t[0]["tenant"]["slug"], "dev");
  EXPECT_EQ(t[0]["role"], "ROLE_OWNER");
  EXPECT_EQ(t[1]["tenant"]["type"], "TENANT_TYPE_ORGANIZATION");
  EXPECT_EQ(t[1]["tenant"]["slug"], "acme");
  // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4) UUID, so
  // an id of the right length but another version fails.
  EXPECT_TRUE(std::regex_match(
      t[1]["tenant"]["tenantId"].get<std::string>(),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

  // The data folder keeps its secrets to its owner.
  for (const char* f : {"/signing-secret", "/default-key"}) {
    // Masking with perms::all leaves out bits such as the sticky bit. What remains must be exactly
    // 0600: one read bit for the group fails the test.
    auto perms = std::filesystem::status(emu.dataDir() + f).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << f;
  }
  auto page = call(emu, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.text.find("quillo emulator"), std::string::npos);
}

// Token failures answer with code and message at the top level, unlike the nested error object
// that expectNested() looks for, so the fields are checked by hand here.
TEST(EmulatorAuth, RefusesMissingBadAndLapsedTokensInTheFlatForm) {
  Emulator emu;
  emu.createUser("ann@example.com");
  // A negative lifetime gives a token that is past its expiry from the start, so the test need not
  // sleep.
  std::string lapsed = emu.issueToken("ann@example.com", -5)["access_token"];
  // Used twice: as the source of the forged token, and at the end to show that the same claims
  // pass with their own signature.
  std::string good = emu.issueToken("ann@example.com")["access_token"];
  // The same claims under a signature of another secret.
  std::string forged =
      good.substr(0, good.rfind('.') + 1) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

  // The header is the full Authorization value, scheme included. call() always writes "Bearer " in
  // front, so it couldn't send the Basic row.
  struct Case {
    const char* what;
    std::string header;
    const char* message;
  } cases[] = {
      {"no header", "", "unauthenticated: missing bearer token"},
      {"other scheme", "Basic YTpi", "unauthenticated: malformed authorization header"},
      {"unknown key", "Bearer qlo_pat_nosuchkey", "unauthenticated: invalid token"},
      {"forged signature", "Bearer " + forged, "unauthenticated: invalid token"},
      {"lapsed token", "Bearer " + lapsed, "unauthenticated: token expired"},
  };
  for (const auto& c : cases) {
    httplib::Client cl(emu.base());
    httplib::Headers h;
    // An empty header means none is sent, which is a different refusal from a header with the
    // wrong scheme.
    if (!c.header.empty()) h.emplace("Authorization", c.header);
    auto r = cl.Get("/v1/quillo/sites", h);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 401) << c.what;
    json body = json::parse(r->body, nullptr, false);
    // A client may tell the two error forms apart by this key, so it must be missing and not just
    // empty.
    EXPECT_FALSE(body.contains("error")) << c.what << ": " << r->body;
    EXPECT_EQ(body["code"], 16) << c.what;
    EXPECT_EQ(body["message"], c.message) << c.what;
    EXPECT_TRUE(std::regex_match(body.value("reference", ""), kReference)) << c.what;
  }
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites", good).status, 200);
  // Each refusal's reference is in the log, so a user's quote can be found.
  auto r = call(emu, "GET", "/v1/quillo/sites", "bad");
  EXPECT_NE(emu.log().find(r.body["reference"].get<std::string>()), std::string::npos);
}

// Ann belongs to team and Bob to other, so every row is sent by a user with a valid token and
// fails on the tenant alone. A well-formed id gets 403 whether the tenant is foreign or doesn't
// exist, so the answer doesn't reveal which ids are in use. Text that isn't a UUID gets 400.
TEST(EmulatorTenants, ChecksTheTenantOfEveryRequest) {
  Emulator emu;
  emu.createUser("ann@example.com");
  emu.createUser("bob@example.com");
  std::string ann = emu.issueToken("ann@example.com")["access_token"];
  std::string team = emu.createOrg("team", {"ann@example.com"});
  std::string other = emu.createOrg("other", {"bob@example.com"});

  struct Case {
    const char* what;
    std::string method, path;
    std::optional<json> body;
    int status;
    const char* code;
  } cases[] = {
      {"list in a foreign org",
       "GET",
       "/v1/quillo/sites?tenant_id=" + other,
       {},
       403,
       "QLX-TENANT-FORBIDDEN"},
      {"create in a foreign org", "POST", "/v1/quillo/sites",
       json{{"name", "x1"}, {"tenantId", other}}, 403, "QLX-TENANT-FORBIDDEN"},
      {"unknown tenant",
       "GET",
       "/v1/quillo/sites?tenant_id=00000000-0000-4000-8000-000000000000",
       {},
       403,
       "QLX-TENANT-FORBIDDEN"},
      {"not a UUID in the query",
       "GET",
       "/v1/quillo/sites?tenant_id=team",
       {},
       400,
       "QLX-TENANT-INVALID"},
      {"not a UUID in the body", "POST", "/v1/quillo/sites",
       json{{"name", "x2"}, {"tenantId", "team"}}, 400, "QLX-TENANT-INVALID"},
  };
  // Failures inside expectNested() point at the helper's lines; the trace adds the name of the
  // row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectNested(call(emu, c.method, c.path, ann, c.body), c.status, c.code);
  }

  // A site made in an organization is listed there and not in the personal space.
  auto made =
      call(emu, "POST", "/v1/quillo/sites", ann, json{{"name", "team-site"}, {"tenantId", team}});
  ASSERT_EQ(made.status, 200) << made.text;
  EXPECT_EQ(made.body["site"]["tenantId"], team);
  auto inTeam = call(emu, "GET", "/v1/quillo/sites?tenant_id=" + team, ann);
  ASSERT_EQ(inTeam.body["sites"].size(), 1u) << inTeam.text;
  // Without a tenant_id the list covers the caller's personal space, so a team site must not show
  // up in it.
  auto personal = call(emu, "GET", "/v1/quillo/sites", ann);
  EXPECT_EQ(personal.body["sites"].size(), 0u) << personal.text;
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites/team-site?tenant_id=" + team, ann).status, 200);
  // Nothing was made by the refused requests.
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites/x1?tenant_id=" + other,
                 emu.issueToken("bob@example.com")["access_token"])
                .status,
            404);
}

// A key bound to an organization takes that organization as its default tenant: the create below
// names no tenant and still lands in team, not in Ann's personal space. Naming its own tenant is
// allowed, naming another is refused.
TEST(EmulatorTenants, ServiceKeyActsInItsOwnTenantOnly) {
  Emulator emu;
  emu.createUser("ann@example.com");
  std::string team = emu.createOrg("team", {"ann@example.com"});
  std::string personal = emu.createUser("cat@example.com")["tenantId"];
  std::string key = emu.createKey("ann@example.com", "service", "team");
  EXPECT_EQ(key.rfind("qlo_sak_", 0), 0u) << key;

  auto made = call(emu, "POST", "/v1/quillo/sites", key, json{{"name", "ci-site"}});
  ASSERT_EQ(made.status, 200) << made.text;
  EXPECT_EQ(made.body["site"]["tenantId"], team);
  auto listed = call(emu, "GET", "/v1/quillo/sites", key);
  ASSERT_EQ(listed.body["sites"].size(), 1u);
  // Ann has a personal space as well, so a single entry shows that the key sees its own tenant and
  // not all those of the user it was made for.
  auto tenants = call(emu, "GET", "/v1/me/tenants", key);
  ASSERT_EQ(tenants.body["tenants"].size(), 1u) << tenants.text;
  EXPECT_EQ(tenants.body["tenants"][0]["tenant"]["tenantId"], team);
  expectNested(call(emu, "GET", "/v1/quillo/sites?tenant_id=" + personal, key), 403,
               "QLX-TENANT-FORBIDDEN");
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites?tenant_id=" + team, key).status, 200);
}

TEST(EmulatorSites, CreateListAndGet) {
  Emulator emu;
  const std::string& key = emu.defaultKey();
  // Created out of alphabetical order on purpose, so that the sorted list expected below can't
  // come from the order of creation.
  for (const char* name : {"zeta", "alpha-1", "mid"}) {
    auto r = call(emu, "POST", "/v1/quillo/sites", key, json{{"name", name}});
    ASSERT_EQ(r.status, 200) << r.text;
  }
  // The address goes in with capitals and must come back in lower case.
  auto withAccess =
      call(emu, "POST", "/v1/quillo/sites", key,
           json{{"name", "private"},
                {"access", {{"mode", "MODE_EMAILS"}, {"emails", {"Ann@Example.com"}}}}});
  ASSERT_EQ(withAccess.status, 200) << withAccess.text;
  EXPECT_EQ(withAccess.body["site"]["access"],
            json({{"mode", "MODE_EMAILS"}, {"emails", {"ann@example.com"}}}));

  auto list = call(emu, "GET", "/v1/quillo/sites", key);
  ASSERT_EQ(list.status, 200) << list.text;
  std::vector<std::string> names;
  for (const auto& s : list.body["sites"]) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha-1", "mid", "private", "zeta"}));
  // The template must equal what siteURL() gives for the literal text {name}, so a client can
  // build a site's address by replacing that placeholder.
  EXPECT_EQ(list.body["urlTemplate"], emu.siteURL("{name}"));

  auto got = call(emu, "GET", "/v1/quillo/sites/mid", key);
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(got.body["role"], "SITE_ROLE_OWNER");
  const json& site = got.body["site"];
  EXPECT_EQ(site["name"], "mid");
  EXPECT_EQ(site["url"], emu.siteURL("mid"));
  // The whole object is compared, so an empty emails list beside the public mode would fail.
  EXPECT_EQ(site["access"], json({{"mode", "MODE_PUBLIC"}}));
  EXPECT_EQ(site["serving"], "SERVING_OK");
  // site is const, and reading a missing key of a const json with [] is undefined, so absence has
  // to be asked with contains().
  EXPECT_FALSE(site.contains("liveDeployId")) << "default values are left out";
  EXPECT_TRUE(std::regex_match(site["createdAt"].get<std::string>(),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
  EXPECT_FALSE(site["siteId"].get<std::string>().empty());

  expectNested(call(emu, "GET", "/v1/quillo/sites/nope", key), 404, "QLX-SITE-404");
  expectNested(call(emu, "POST", "/v1/quillo/sites", key,
                    json{{"name", "x"}, {"access", {{"mode", "MODE_NOBODY"}}}}),
               400, "QLX-ACCESS-INVALID");
  auto notJSON = call(emu, "POST", "/v1/quillo/sites", key);
  // call() can only send text dumped from a json value, so broken JSON needs a client of its own.
  httplib::Client c(emu.base());
  auto raw =
      c.Post("/v1/quillo/sites", {{"Authorization", "Bearer " + key}}, "{nope", "application/json");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 400);
}

// The two answers differ on purpose: creating must say that a name is taken, since names are
// shared by all tenants, while reading another tenant's site gives the same 404 as a name nobody
// has.
TEST(EmulatorSites, NamesAreUniqueAcrossTheServiceAndHiddenAcrossTenants) {
  Emulator emu;
  emu.createUser("bob@example.com");
  std::string bob = emu.issueToken("bob@example.com")["access_token"];
  ASSERT_EQ(
      call(emu, "POST", "/v1/quillo/sites", emu.defaultKey(), json{{"name", "launch"}}).status,
      200);

  auto taken = call(emu, "POST", "/v1/quillo/sites", bob, json{{"name", "launch"}});
  expectNested(taken, 409, "QLX-NAME-TAKEN");
  EXPECT_EQ(taken.body["error"]["message"], "The name \"launch\" is taken by another site.");
  // The owner gets the same 409; creating a site again is not treated as a repeat that succeeds.
  expectNested(call(emu, "POST", "/v1/quillo/sites", emu.defaultKey(), json{{"name", "launch"}}),
               409, "QLX-NAME-TAKEN");
  // Another user's site reads as missing, not as forbidden.
  expectNested(call(emu, "GET", "/v1/quillo/sites/launch", bob), 404, "QLX-SITE-404");
}

TEST(EmulatorSites, NameRules) {
  Emulator emu;
  // Both lists sit on the edges of the rule: lengths 1 and 40 pass, 0 and 41 fail, and a dash
  // passes only singly and between other characters. The good names must differ from each other,
  // as all are created in one emulator.
  const std::string ok[] = {"a", "0", "a-b", "my-site-2", std::string(40, 'x')};
  const std::string bad[] = {"",        "-a",  "a-", "a--b", "A",
                             "my_site", "a.b", "é",  "a b",  std::string(41, 'x')};
  for (const auto& n : ok) {
    EXPECT_EQ(call(emu, "POST", "/v1/quillo/sites", emu.defaultKey(), json{{"name", n}}).status,
              200)
        << n;
  }
  for (const auto& n : bad) {
    auto r = call(emu, "POST", "/v1/quillo/sites", emu.defaultKey(), json{{"name", n}});
    expectNested(r, 400, "QLX-SITE-NAME");
    EXPECT_EQ(r.body["error"]["message"],
              "Site names use 1-40 lowercase letters, digits and single dashes, and start and end "
              "with a letter or digit.")
        << n;
  }
  // A name of the wrong type gets the same code as a badly spelled one, not a general parse error.
  expectNested(call(emu, "POST", "/v1/quillo/sites", emu.defaultKey(), json{{"name", 7}}), 400,
               "QLX-SITE-NAME");
}

// Eight threads ask for one free name at the same moment. If the check for the name and its
// insertion were not one step, two of them could both be told 200.
TEST(EmulatorSites, ConcurrentCreatesOfOneNameMakeOneSite) {
  Emulator emu;
  // One call before the threads exist: the HTTP client library builds its patterns on its first
  // client and answer, and threads that do so at once race inside the library, which the thread
  // sanitizer then reports (and fails the run) unless it can name every frame.
  ASSERT_EQ(call(emu, "GET", "/v1/quillo/sites", emu.defaultKey()).body["sites"], json::array());
  // Atomic because all eight threads count into them. Any status but 200 lands in taken, so the
  // EXPECT inside the thread is what tells a real 409 from, say, a 500 or a -1.
  std::atomic<int> made{0}, taken{0};
  // The count must equal the number of threads: with fewer, arrive_and_wait() would never return
  // and the joins would hang.
  std::latch start(8);  // the creates are sent together, not as their threads happen to start
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      int s =
          call(emu, "POST", "/v1/quillo/sites", emu.defaultKey(), json{{"name", "race"}}).status;
      (s == 200 ? made : taken)++;
      EXPECT_TRUE(s == 200 || s == 409) << s;
    });
  }
  // The threads hold references to locals of this test, so they must all be joined before the
  // counts are read and before the test ends.
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(taken, 7);
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites", emu.defaultKey()).body["sites"].size(), 1u);
}

// Follows a deploy through activation, then each way it can be refused. The site is judged before
// the deploy: with a missing or foreign site the answer is QLX-SITE-404 even though the deploy id
// is real.
TEST(EmulatorDeploys, ActivateMakesAReadyDeployLive) {
  Emulator emu;
  std::string key = emu.defaultKey();
  ASSERT_EQ(call(emu, "POST", "/v1/quillo/sites", key, json{{"name", "docs"}}).status, 200);
  std::string ready = emu.seedDeploy("docs");
  std::string uploading = emu.seedDeploy("docs", "uploading");

  auto r = call(emu, "POST", "/v1/quillo/sites/docs/deploys/" + ready + ":activate", key,
                json::object());
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["site"]["liveDeployId"], ready);
  // Read again on its own, so the change is shown to be stored and not merely echoed in the answer
  // to the activation.
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites/docs", key).body["site"]["liveDeployId"], ready);

  // The colon may arrive escaped; an empty body is accepted like {}.
  httplib::Client c(emu.base());
  auto escaped = c.Post("/v1/quillo/sites/docs/deploys/" + ready + "%3Aactivate",
                        {{"Authorization", "Bearer " + key}}, "", "application/json");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->status, 200) << escaped->body;

  expectNested(
      call(emu, "POST", "/v1/quillo/sites/docs/deploys/nope:activate", key, json::object()), 404,
      "QLX-DEPLOY-404");
  expectNested(call(emu, "POST", "/v1/quillo/sites/docs/deploys/" + uploading + ":activate", key,
                    json::object()),
               409, "QLX-DEPLOY-NOT-READY");
  expectNested(call(emu, "POST", "/v1/quillo/sites/gone/deploys/" + ready + ":activate", key,
                    json::object()),
               404, "QLX-SITE-404");

  // A deploy of one site can't be made live on another.
  ASSERT_EQ(call(emu, "POST", "/v1/quillo/sites", key, json{{"name", "blog"}}).status, 200);
  expectNested(call(emu, "POST", "/v1/quillo/sites/blog/deploys/" + ready + ":activate", key,
                    json::object()),
               404, "QLX-DEPLOY-404");
  // Someone else can't activate it either, and learns nothing about the site.
  emu.createUser("bob@example.com");
  // Same deploy, same site, other user: the answer matches that for the site "gone" above, so it
  // gives away nothing.
  expectNested(call(emu, "POST", "/v1/quillo/sites/docs/deploys/" + ready + ":activate",
                    emu.issueToken("bob@example.com")["access_token"], json::object()),
               404, "QLX-SITE-404");
}

// The short access lifetime is set by the flag, so the 120 in expires_in and in the exp claim
// can't be a default that happens to fit.
TEST(EmulatorSignin, RefreshGrantIssuesAWorkingJWT) {
  Emulator emu({"--access-ttl", "120"});
  emu.createUser("ann@example.com", "Ann");
  json t = emu.issueToken("ann@example.com");
  auto r = form(emu, {{"grant_type", "refresh_token"},
                      {"client_id", "quillo-cli"},
                      {"refresh_token", t["refresh_token"].get<std::string>()}});
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["token_type"], "Bearer");
  EXPECT_EQ(r.body["expires_in"], 120);
  // In seconds: 30 days of 86400. The flag above changes only the access token's lifetime, not
  // this one.
  EXPECT_EQ(r.body["refresh_expires_in"], 2592000);
  ASSERT_TRUE(r.body["refresh_token"].is_string());
  std::string access = r.body["access_token"];
  json claims = claimsOf(access);
  ASSERT_TRUE(claims.is_object()) << access;
  EXPECT_EQ(claims["email"], "ann@example.com");
  EXPECT_EQ(claims["name"], "Ann");
  EXPECT_EQ(claims["iss"], emu.base() + "/auth/realms/quillo");
  EXPECT_EQ(claims["azp"], "quillo-cli");
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // The clock is read after the answer arrived, so exp may lie slightly below now + 120; five
  // seconds of slack cover that.
  EXPECT_NEAR(claims["exp"].get<double>(), static_cast<double>(now + 120), 5);
  // claimsOf() doesn't look at the signature, so only this call shows that the API accepts the
  // token.
  EXPECT_EQ(call(emu, "GET", "/v1/me/tenants", access).status, 200);

  // The new refresh token works too.
  auto again = form(emu, {{"grant_type", "refresh_token"},
                          {"client_id", "quillo-cli"},
                          {"refresh_token", r.body["refresh_token"].get<std::string>()}});
  EXPECT_EQ(again.status, 200) << again.text;
}

// Five ways for a refresh token to be dead, all with one and the same answer, so the caller can't
// tell a revoked token from one that never existed.
TEST(EmulatorSignin, RefusesRevokedUnknownAndLapsedRefreshTokens) {
  Emulator emu;
  emu.createUser("ann@example.com");
  std::string revoked = emu.issueToken("ann@example.com")["refresh_token"];
  emu.revoke(revoked);
  // The access lifetime stays at a normal 3600 and only the refresh token is born lapsed, so the
  // refusal comes from the refresh token.
  std::string lapsed = emu.issueToken("ann@example.com", 3600, -1)["refresh_token"];
  std::string one = emu.issueToken("ann@example.com")["refresh_token"];
  std::string two = emu.issueToken("ann@example.com")["refresh_token"];
  // One call must end both one and two, which were issued separately and are never revoked by
  // name.
  emu.revokeAll("ann@example.com");

  for (const std::string& token : {revoked, lapsed, one, two, std::string("qlo_rt_unknown")}) {
    auto r = form(
        emu,
        {{"grant_type", "refresh_token"}, {"client_id", "quillo-cli"}, {"refresh_token", token}});
    EXPECT_EQ(r.status, 400) << token;
    // Here error is a plain string, as OAuth has it, so expectNested() doesn't fit these answers.
    EXPECT_EQ(r.body["error"], "invalid_grant") << r.text;
    EXPECT_EQ(r.body["error_description"], "Token is not active") << r.text;
    EXPECT_FALSE(r.body.contains("access_token"));
  }
  // Has to be issued after revokeAll(), or it would be dead as well. The first two rows below use
  // it, so their refusal is due to the client id and not to the token.
  std::string good = emu.issueToken("ann@example.com")["refresh_token"];
  struct Case {
    httplib::Params fields;
    const char* error;
  } cases[] = {
      {{{"grant_type", "refresh_token"}, {"client_id", "other"}, {"refresh_token", good}},
       "unauthorized_client"},
      {{{"grant_type", "refresh_token"}, {"refresh_token", good}}, "invalid_client"},
      {{{"grant_type", "password"}, {"client_id", "quillo-cli"}}, "unsupported_grant_type"},
      {{{"grant_type", "refresh_token"}, {"client_id", "quillo-cli"}}, "invalid_request"},
  };
  for (const auto& c : cases) {
    auto r = form(emu, c.fields);
    EXPECT_EQ(r.status, 400) << c.error;
    EXPECT_EQ(r.body["error"], c.error) << r.text;
  }
  auto conf = call(emu, "GET", "/auth/realms/quillo/.well-known/openid-configuration");
  ASSERT_EQ(conf.status, 200);
  EXPECT_EQ(conf.body["token_endpoint"],
            emu.base() + "/auth/realms/quillo/protocol/openid-connect/token");
}

// Everything is made before the restart and used after it. The old access token passes only if the
// signing secret survived, since a new secret would make its signature invalid.
TEST(EmulatorRestart, KeepsRecordsKeysAndTheSigningSecret) {
  Emulator emu;
  emu.createUser("ann@example.com");
  json t = emu.issueToken("ann@example.com");
  std::string access = t["access_token"], refresh = t["refresh_token"];
  std::string service = emu.createKey("ann@example.com", "service");
  ASSERT_EQ(call(emu, "POST", "/v1/quillo/sites", access, json{{"name", "kept"}}).status, 200);
  std::string deploy = emu.seedDeploy("kept");
  ASSERT_EQ(call(emu, "POST", "/v1/quillo/sites/kept/deploys/" + deploy + ":activate", access,
                 json::object())
                .status,
            200);
  // A copy taken before the restart, so that the check after it compares the old key with the one
  // the emulator gives now.
  std::string key = emu.defaultKey();

  emu.restart();
  EXPECT_EQ(emu.defaultKey(), key);
  auto got = call(emu, "GET", "/v1/quillo/sites/kept", access);
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(got.body["site"]["liveDeployId"], deploy);
  EXPECT_EQ(got.body["site"]["url"], emu.siteURL("kept"));
  // Made without an organization, the service key works in Ann's personal space, where "kept" is
  // the one site.
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites", service).body["sites"].size(), 1u);
  EXPECT_EQ(call(emu, "GET", "/v1/me/tenants", key).body["tenants"].size(), 2u);
  auto r = form(
      emu,
      {{"grant_type", "refresh_token"}, {"client_id", "quillo-cli"}, {"refresh_token", refresh}});
  EXPECT_EQ(r.status, 200) << r.text;
  // The default user isn't Ann, so this shows that names are still reserved across tenants after
  // the restart.
  expectNested(call(emu, "POST", "/v1/quillo/sites", key, json{{"name", "kept"}}), 409,
               "QLX-NAME-TAKEN");
}

// Faults are planted one at a time and used up before the next, so each check sees only its own.
// The order of the steps matters: the site "ok" made in the first part is the one read in the part
// on dropped connections.
TEST(EmulatorControl, FaultsAnswerDelayAndDrop) {
  Emulator emu;
  std::string key = emu.defaultKey();
  emu.fault({{"path", "/v1/quillo/sites"},
             {"method", "GET"},
             {"status", 503},
             {"body", {{"error", {{"code", "QLX-DOWN"}, {"message", "Down"}}}}},
             {"times", 2}});
  // A POST to the same path is not a match.
  EXPECT_EQ(call(emu, "POST", "/v1/quillo/sites", key, json{{"name", "ok"}}).status, 200);
  for (int i = 0; i < 2; ++i) {
    auto r = call(emu, "GET", "/v1/quillo/sites", key);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body["error"]["code"], "QLX-DOWN");
  }
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites", key).status, 200) << "the fault is used up";

  // A prefix; the sign-in server is covered too, and a plain text body keeps its type.
  emu.fault({{"path", "/auth/*"},
             {"status", 502},
             {"body", "<html>bad gateway</html>"},
             {"contentType", "text/html"}});
  // The form lacks the client and the token, yet the answer is the planted 502 and not a sign-in
  // error: the fault answers before the request is examined.
  auto r = form(emu, {{"grant_type", "refresh_token"}});
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.text, "<html>bad gateway</html>");

  // A delay alone lets the request through afterwards.
  emu.fault({{"path", "/v1/me/tenants"}, {"delayMs", 300}});
  // steady_clock doesn't jump when the system time is set. Only a lower bound is checked, since a
  // slow machine may take any time longer.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(emu, "GET", "/v1/me/tenants", key).status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  // A dropped connection gives no answer at all; the next request is served.
  emu.fault({{"path", "/v1/quillo/sites/ok"}, {"drop", true}});
  auto dropped = call(emu, "GET", "/v1/quillo/sites/ok", key);
  // -1 is what Reply keeps when the client got no answer. No "times" was given, and the next call
  // to the same path succeeds, so such a fault applies to one request.
  EXPECT_EQ(dropped.status, -1) << dropped.text;
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites/ok", key).status, 200);

  // Faults can be cleared, and a malformed one is refused.
  emu.fault({{"path", "/*"}, {"status", 500}});
  emu.clearFaults();
  EXPECT_EQ(call(emu, "GET", "/v1/me/tenants", key).status, 200);
  httplib::Client c(emu.base());
  // It has a status but no path, so there is nothing to match requests against.
  auto badFault = c.Post("/_control/faults", R"({"status":500})", "application/json");
  ASSERT_TRUE(badFault);
  EXPECT_EQ(badFault->status, 400);
}

// The log must keep the request as it was on the wire, so that tests can check what a client
// really sent and not how the server read it.
TEST(EmulatorControl, LogsRequestsAsSent) {
  Emulator emu;
  // Empties the log, so the count of three below depends on this test's calls alone.
  emu.clearRequests();
  const std::string kClient = "quillo-cli/1.2.3";  // any client header; logged as it came
  httplib::Client c(emu.base());
  httplib::Headers h = {{"Authorization", "Bearer " + emu.defaultKey()},
                        {"X-Quillo-Client", kClient}};
  ASSERT_TRUE(c.Post("/v1/quillo/sites", h, R"({"name":"logged"})", "application/json"));
  // Decoded, %26 would become an & and split the value in two, and %2F in the next path would look
  // like one more path segment. Only the escaped form shows that the client escaped them.
  ASSERT_TRUE(c.Get("/v1/quillo/sites?tenant_id=a%20b%26c", h));
  ASSERT_TRUE(c.Get("/v1/quillo/sites/a%2Fb", h));
  emu.createUser("ann@example.com");  // control calls are not logged

  json log = emu.requests();
  ASSERT_EQ(log.size(), 3u) << log.dump(2);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], "/v1/quillo/sites");
  EXPECT_EQ(log[0]["body"], R"({"name":"logged"})");
  // Header names are logged in lower case, whatever case the client used, while values stay
  // untouched.
  EXPECT_EQ(log[0]["headers"]["x-quillo-client"], kClient);
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer " + emu.defaultKey());
  EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
  // An entry for the peer's address would come from the server side, not from the client, so it
  // must not appear among the logged headers.
  EXPECT_FALSE(log[0]["headers"].contains("remote_addr"));
  EXPECT_EQ(log[1]["query"], "tenant_id=a%20b%26c");
  EXPECT_EQ(log[2]["path"], "/v1/quillo/sites/a%2Fb");
  emu.clearRequests();
  EXPECT_EQ(emu.requests().size(), 0u);
}

// With control off, its routes must answer like paths that don't exist. No user can be made
// through them here, so the test relies on the key printed at start.
TEST(EmulatorControl, AbsentWithoutTheFlag) {
  Emulator emu({}, Emulator::Control::off);
  httplib::Client c(emu.base());
  for (const char* path : {"/_control/users", "/_control/tokens", "/_control/faults",
                           "/_control/keys", "/_control/storage", "/_control/policies",
                           "/_control/signin/confirm", "/_control/objects/presign"}) {
    auto r = c.Post(path, R"({"email":"x@example.com"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
  }
  // Listed apart because these two are read with GET; a POST to them could give 404 even with
  // control on.
  for (const char* path : {"/_control/requests", "/_control/signin/pending"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
  }
  // The API still works with the printed key.
  EXPECT_EQ(call(emu, "GET", "/v1/quillo/sites", emu.defaultKey()).status, 200);
  expectNested(call(emu, "GET", "/v1/nothing", emu.defaultKey()), 404, "QLX-NOT-FOUND");
}

}  // namespace
}  // namespace quillo::e2e
