// The access commands and the routines that apply a deploy's access rule and sign-in identity,
// run against a real emulator.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "deploy/access.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Gives each test its own emulator and home folder, with one user who signs in through a key in
// QUILLO_TOKEN and owns the two sites "launch" and "docs". Tests drive the real program through
// run and then look at both sides: the requests the emulator recorded and the state it stored.
class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    user_ = emu_.createUser("ann@example.com", "Ann");
    env_ = home_.env(emu_);
    key_ = emu_.createKey("ann@example.com");
    env_["QUILLO_TOKEN"] = key_;
    // A failed create is fatal here, and GoogleTest then leaves out the test body, so no test runs
    // against a site that does not exist.
    ASSERT_EQ(run({"sites", "create", "launch"}).status, 0);
    ASSERT_EQ(run({"sites", "create", "docs"}).status, 0);
  }

  RunResult run(std::vector<std::string> args) { return runQuillo(env_, std::move(args)); }

  // The requests to the API since the last clearRequests, as "METHOD path" with their bodies.
  std::vector<json> apiRequests() {
    std::vector<json> out;
    for (const auto& r : emu_.requests()) {
      // Keeps the emulator's whole request record, in recorded order, so tests read the method,
      // path and body from it by key. Control calls have paths under "/_control/" and are never
      // counted.
      if (r["path"].get<std::string>().starts_with("/v1/")) out.push_back(r);
    }
    return out;
  }

  // A body recorded as text is parsed with exceptions turned off. Text that is not JSON then gives
  // a discarded value, which equals no expected object and fails the comparison instead of ending
  // the test by a throw.
  static json bodyOf(const json& r) {
    if (r["body"].is_string()) return json::parse(r["body"].get<std::string>(), nullptr, false);
    return r["body"];
  }

  // Asks the emulator directly rather than through quillo, so the answer shows what the service
  // stored and does not depend on the program under test.
  json site(const std::string& name) {
    return emu_.control("GET", "/_control/access/sites/" + name)["site"];
  }

  // Replaces the personal space's policies.
  json seedPolicies(const json& policies) {
    // The answer holds the policies as stored, and tests take the assigned "policyId" from it. The
    // tenant is always the user's personal one; a test about an organization has to post its
    // policies itself.
    return emu_.control(
        "POST", "/_control/policies",
        {{"tenantId", user_["tenantId"]}, {"replace", true}, {"policies", policies}})["policies"];
  }

  Emulator emu_;
  Home home_;
  json user_;
  Env env_;
  std::string key_;
};

// The address with a leading blank and capitals must arrive unchanged, which shows that the
// command does no tidying of its own. Modes without addresses still send an empty list, not a
// missing field.
TEST_F(Access, SetSendsEachModeWordAsTyped) {
  struct Case {
    std::vector<std::string> words;
    std::string mode;
    json emails;
  };
  const Case cases[] = {
      {{"public"}, "MODE_PUBLIC", json::array()},
      {{"signed-in"}, "MODE_SIGNED_IN", json::array()},
      {{"members", "kept@example.com"}, "MODE_MEMBERS", {"kept@example.com"}},
      {{"emails", " Bo@Example.com", "cy@example.com"},
       "MODE_EMAILS",
       {" Bo@Example.com", "cy@example.com"}},
  };
  for (const auto& c : cases) {
    emu_.clearRequests();
    std::vector<std::string> args = {"access", "set", "launch"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << c.mode << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.mode;
    auto reqs = apiRequests();
    // Exactly one request means that the command neither looks up the site nor reads the old rule
    // before it writes the new one.
    ASSERT_EQ(reqs.size(), 1u) << c.mode;
    EXPECT_EQ(reqs[0]["method"], "PUT");
    EXPECT_EQ(reqs[0]["path"], "/v1/quillo/sites/launch/access");
    // Compares the whole body, so an extra field, such as a tenant, would fail here too.
    EXPECT_EQ(bodyOf(reqs[0]), json({{"access", {{"mode", c.mode}, {"emails", c.emails}}}}))
        << c.mode;
    EXPECT_EQ(site("launch")["access"]["mode"], c.mode);
  }
}

// Mode words are matched exactly, with their case and their hyphen. A word that does not match is
// refused by the program itself, which the empty request list proves.
TEST_F(Access, SetRefusesOtherSpellingsBeforeSending) {
  for (const char* word : {"Public", "signed_in", "org", "EMAILS"}) {
    emu_.clearRequests();
    RunResult r = run({"access", "set", "launch", word});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.err, std::string("quillo: unknown mode \"") + word + "\"\n");
    EXPECT_TRUE(apiRequests().empty()) << word;
  }
  // A missing mode is a different mistake from an unknown one and gets the usage text instead.
  RunResult noMode = run({"access", "set", "launch"});
  EXPECT_EQ(noMode.status, 1);
  EXPECT_THAT(noMode.err, HasSubstr("access set <site>"));
}

// Unlike a misspelled mode, an empty address list is sent on. The one recorded request shows that
// the refusal, and the sentence about a missing address, came from the service.
TEST_F(Access, SetWithEmailsAndNoAddressesLeavesItToTheService) {
  emu_.clearRequests();
  RunResult r = run({"access", "set", "launch", "emails"});
  EXPECT_EQ(r.status, 1);
  auto reqs = apiRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(bodyOf(reqs[0]),
            json({{"access", {{"mode", "MODE_EMAILS"}, {"emails", json::array()}}}}));
  EXPECT_THAT(r.err, HasSubstr("needs at least one address"));
}

TEST_F(Access, PolicyListAndShow) {
  // The three policies differ where the output does: a default with requests off, a rule with both
  // addresses and a domain and a one-day expiry, and requests without any expiry.
  seedPolicies(json::array(
      {{{"name", "Team"}, {"isDefault", true}, {"rule", {{"mode", "MODE_MEMBERS"}}}},
       {{"name", "Clients"},
        {"rule",
         {{"mode", "MODE_EMAILS"}, {"emails", {"a@x.com", "b@x.com"}}, {"domains", {"acme.com"}}}},
        {"requests", {{"enabled", true}, {"expiryDays", 1}}}},
       {{"name", "Open"},
        {"rule", {{"mode", "MODE_PUBLIC"}}},
        {"requests", {{"enabled", true}}}}}));
  // The policy is called "Team" but typed as "team", so the lookup by name ignores case. This
  // attachment is also what makes the count below "1 site".
  ASSERT_EQ(run({"access", "policy", "attach", "docs", "team"}).status, 0);

  RunResult ls = run({"access", "policy", "ls"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  // Each column is padded to its widest cell and two blanks: "Team (default)" has 14 characters,
  // so the second column starts after 16, and "Clients" with its 7 gets nine blanks. The count is
  // singular only for one site.
  EXPECT_EQ(ls.out,
            "Team (default)  Only you                                                1 site\n"
            "Clients         Specific emails (a@x.com, b@x.com, anyone at acme.com)  0 sites\n"
            "Open            Public                                                  0 sites\n");

  RunResult show = run({"access", "policy", "show", "clients"});
  EXPECT_EQ(show.status, 0) << show.err;
  // An expiry of 1 must read "1 day", in the singular, and a policy without sites says so in words
  // where a list of names would stand.
  EXPECT_EQ(show.out,
            "Clients\n"
            "Who can open  Specific emails (a@x.com, b@x.com, anyone at acme.com)\n"
            "Requests      on, approvals last 1 day\n"
            "Sites         none yet\n");
  EXPECT_EQ(run({"access", "policy", "show", "TEAM"}).out,
            "Team  (the default for new sites)\n"
            "Who can open  Only you\n"
            "Requests      off\n"
            "Sites         docs\n");
  // This policy was seeded with requests on but no "expiryDays", and a missing expiry reads as
  // approvals that last until they are removed.
  EXPECT_THAT(run({"access", "policy", "show", "open"}).out,
              HasSubstr("Requests      on, approvals last until removed\n"));

  RunResult missing = run({"access", "policy", "show", "nope"});
  EXPECT_EQ(missing.status, 1);
  // The error names the user's policies in the order they were seeded, spelled as stored rather
  // than as typed.
  EXPECT_EQ(missing.err,
            "quillo: there is no access policy called \"nope\" (yours: Team, Clients, Open)\n");
}

TEST_F(Access, PolicyJSON) {
  auto policies =
      seedPolicies(json::array({{{"name", "Clients"},
                                 {"rule", {{"mode", "MODE_EMAILS"}, {"emails", {"a@x.com"}}}},
                                 {"requests", {{"enabled", true}, {"expiryDays", 7}}}}}));
  const std::string id = policies[0]["policyId"];
  // The seed gave no default flag, domains, look or sites, yet the output has a key for each of
  // them with an empty or false value. A script can therefore read the same keys from a policy
  // whatever was set on it.
  const json want = {
      {"policyId", id},
      {"name", "Clients"},
      {"isDefault", false},
      {"rule", {{"mode", "MODE_EMAILS"}, {"emails", {"a@x.com"}}, {"domains", json::array()}}},
      {"look", {{"name", ""}, {"color", ""}, {"message", ""}}},
      {"requests", {{"enabled", true}, {"expiryDays", 7}}},
      {"siteNames", json::array()}};
  RunResult ls = run({"access", "policy", "ls", "--json"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  // The explicit array call matters, since bare braces around one json value may be read as a copy
  // of that value instead of a list holding it.
  EXPECT_EQ(json::parse(ls.out), json::array({want}));
  // The flag is accepted on either side of the policy name, and both orders must print the same
  // object.
  for (const auto& args :
       {std::vector<std::string>{"access", "policy", "show", "--json", "clients"},
        std::vector<std::string>{"access", "policy", "show", "clients", "--json"}}) {
    RunResult show = run(args);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(json::parse(show.out), want);
    // Parsing hides layout, so the raw start is checked as well. The 17 characters are the brace,
    // the newline, two blanks, the quoted key with its 10, the colon and blank, and the opening
    // quote; this also fixes "policyId" as the first key.
    EXPECT_EQ(show.out.substr(0, 17), "{\n  \"policyId\": \"");  // two-blank indentation
  }
}

TEST_F(Access, PolicyAttach) {
  auto policies =
      seedPolicies(json::array({{{"name", "Clients"}, {"rule", {{"mode", "MODE_SIGNED_IN"}}}}}));
  emu_.clearRequests();
  RunResult r = run({"access", "policy", "attach", "launch", "CLIENTS"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "launch now uses the policy \"Clients\".\n");
  auto reqs = apiRequests();
  // Attaching takes two requests because the user types a name while the service wants an ID: the
  // policy is looked up first, and only the second request changes the site.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1]["path"], "/v1/quillo/sites/launch/access");
  EXPECT_EQ(bodyOf(reqs[1]), json({{"policyId", policies[0]["policyId"]}}));
  json s = site("launch");
  EXPECT_EQ(s["accessPolicyId"], policies[0]["policyId"]);
  EXPECT_EQ(s["accessPolicyName"], "Clients");
  EXPECT_THAT(run({"access", "policy", "ls"}).out, HasSubstr("1 site"));

  emu_.clearRequests();
  // The underscore makes the site name invalid, and that is found before even the policy lookup is
  // sent.
  RunResult bad = run({"access", "policy", "attach", "my_site", "Clients"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("bad site name \"my_site\""));
  EXPECT_TRUE(apiRequests().empty());
}

TEST_F(Access, PolicyUsage) {
  const std::string usage =
      "quillo: usage: quillo access policy ls  |  quillo access policy show <name>  |  quillo "
      "access policy attach <site> <name>\n";
  // Covers a word too many, a missing name, a flag ahead of the subcommand, a missing policy and
  // an unknown subcommand. Each case has at least three words, which the messages rely on when
  // they print args[2].
  for (auto args : {std::vector<std::string>{"access", "policy", "ls", "extra"},
                    std::vector<std::string>{"access", "policy", "show"},
                    std::vector<std::string>{"access", "policy", "--json", "ls"},
                    std::vector<std::string>{"access", "policy", "attach", "launch"},
                    std::vector<std::string>{"access", "policy", "rm", "x"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << args[2];
    EXPECT_EQ(r.err, usage) << args[2];
  }
}

// The same MODE_MEMBERS that reads "Only you" in a personal space must read "Your organization"
// here, so the label depends on the tenant as well as on the mode.
TEST_F(Access, OrganizationLabel) {
  std::string org = emu_.createOrg("beta", {"ann@example.com"});
  emu_.control(
      "POST", "/_control/policies",
      {{"tenantId", org},
       {"replace", true},
       {"policies", json::array({{{"name", "Staff"}, {"rule", {{"mode", "MODE_MEMBERS"}}}}})}});
  RunResult r = run({"--org", "beta", "access", "policy", "ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Staff  Your organization  0 sites\n");
}

// ---- the routines a deploy uses, called in-process against the emulator: one whole identity,
// and the service's own rules for config sources and images (the requests each routine makes
// are checked beside it, in src/deploy, against a recording fake) ----

class AccessConfig : public Access {
 protected:
  // Builds by hand the client state that the routines need, with the emulator standing in for the
  // API, the sign-in service and the web site alike. The state only borrows out_ and err_ by
  // pointer.
  void SetUp() override {
    Access::SetUp();
    // A skip returns from the base SetUp alone, so without this check the rest would go on with an
    // empty key.
    if (IsSkipped()) return;
    c_.api = emu_.base();
    c_.auth = emu_.base();
    c_.web = emu_.base();
    c_.token = key_;
    c_.viaKey = true;
    c_.out = &out_;
    c_.errw = &err_;
    dir_ = std::filesystem::path(folder_.path());
  }
  void write(const std::string& rel, const std::string& data) {
    // Binary mode keeps the carriage return and newline of the PNG signature as written on every
    // platform.
    std::ofstream(dir_ / rel, std::ios::binary) << data;
  }

  cli::cli c_;
  std::ostringstream out_, err_;
  TempDir folder_;
  std::filesystem::path dir_;
};

// Both routines answer whether the service ignored the setting. With ignoring switched on for the
// site, a rule and an identity that name a config source come back true, and the identity leaves
// nothing stored.
TEST_F(AccessConfig, ConfigIgnoredOnlyForFileSources) {
  cli::rest api(&c_);
  emu_.control("POST", "/_control/access/ignore-config", {{"site", "launch"}, {"ignore", true}});
  config::deployInput in{
      .Site = "launch", .Access = "public", .AccessSource = "SETTINGS_SOURCE_CONFIG_FLAG"};
  auto fromFile = deploy::setRule(api, in);
  ASSERT_TRUE(fromFile.has_value()) << fromFile.error().text();
  EXPECT_TRUE(*fromFile);
  in.Identity = config::identityCfg{.Name = "Launch"};
  in.IdentitySource = "SETTINGS_SOURCE_FOLDER_FILE";
  auto idIgnored = deploy::setIdentity(api, in);
  ASSERT_TRUE(idIgnored.has_value()) << idIgnored.error().text();
  EXPECT_TRUE(*idIgnored);
  EXPECT_FALSE(site("launch").contains("identity"));

  // Only the source changes. The same rule without one counts as a direct request, so it is
  // applied although the site still ignores config.
  in.AccessSource.clear();
  auto plain = deploy::setRule(api, in);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(*plain);
  EXPECT_EQ(site("launch")["access"]["mode"], "MODE_PUBLIC");
}

TEST_F(AccessConfig, SetIdentityUploadsIconFirstThenSetsIt) {
  // The eight signature bytes followed by 100 zero bytes are no real picture, but they are enough
  // for the type to come out as "image/png" below.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
  const std::string svg = "\n  <svg xmlns=\"http://www.w3.org/2000/svg\"/>\n\n";
  write("logo.svg", svg);
  write("bg.png", png);
  cli::rest api(&c_);
  emu_.clearRequests();
  config::deployInput in{.Site = "launch",
                         .Identity = config::identityCfg{.Name = "Launch",
                                                         .Icon = (dir_ / "logo.svg").string(),
                                                         .Background = (dir_ / "bg.png").string()}};
  auto ignored = deploy::setIdentity(api, in);
  ASSERT_TRUE(ignored.has_value()) << ignored.error().text();
  EXPECT_FALSE(*ignored);
  auto reqs = apiRequests();
  // The order is fixed by the data: the identity names its images by hash and type, so both
  // uploads must be finished before it is sent.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0]["path"], "/v1/quillo/sign-in-icons");
  // An icon travels with an empty kind; only the background is named.
  EXPECT_EQ(bodyOf(reqs[0])["kind"], "");
  EXPECT_EQ(bodyOf(reqs[1])["kind"], "background");
  EXPECT_EQ(bodyOf(reqs[1])["siteName"], "launch");
  EXPECT_EQ(reqs[2]["path"], "/v1/quillo/sites/launch/identity");
  json identity = bodyOf(reqs[2])["identity"];
  EXPECT_EQ(identity["name"], "Launch");
  // Color and message were not set in the input but are still sent, as empty strings.
  EXPECT_EQ(identity["color"], "");
  EXPECT_EQ(identity["message"], "");
  EXPECT_EQ(identity["iconType"], "image/svg+xml");
  EXPECT_EQ(identity["backgroundType"], "image/png");
  // The SVG went up without its surrounding white space; the PNG exactly as read.
  json icon =
      emu_.control("GET", "/_control/sign-in-images/" + identity["iconSha256"].get<std::string>());
  // The file has 46 bytes, and the leading newline, two blanks and two closing newlines are
  // dropped, which leaves 41.
  EXPECT_EQ(icon["size"], std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>").size());
  json bg = emu_.control(
      "GET", "/_control/sign-in-images/" + identity["backgroundSha256"].get<std::string>());
  EXPECT_EQ(bg["size"], static_cast<int>(png.size()));
  EXPECT_EQ(site("launch")["identity"]["name"], "Launch");
}

TEST_F(AccessConfig, TheServiceChecksImageSizeAndKind) {
  const std::string sig("\x89PNG\r\n\x1a\n", 8);
  // The filler is shortened by the signature, 524288 - 8 = 524280, so that the file has exactly
  // the largest accepted size. The next file is one byte longer and must be refused with 413.
  write("edge.png", sig + std::string(524288 - sig.size(), 'x'));
  write("over.png", sig + std::string(524289 - sig.size(), 'x'));
  write("icon.png", sig + "x");
  cli::rest api(&c_);
  auto edge = deploy::uploadImage(api, "launch", (dir_ / "edge.png").string(), "background",
                                  "identity.background");
  ASSERT_TRUE(edge.has_value()) << edge.error().text();
  EXPECT_EQ(edge->type, "image/png");
  // A SHA-256 value has 32 bytes, written as two hexadecimal digits each.
  EXPECT_EQ(edge->sha256.size(), 64u);

  auto over = deploy::uploadImage(api, "launch", (dir_ / "over.png").string(), "background",
                                  "identity.background");
  ASSERT_FALSE(over.has_value());
  // An HTTP error behind the failure shows that the service refused the file, not a check in the
  // program. The assertion also guards the pointer used on the next line.
  ASSERT_NE(over.error().findHTTP(), nullptr);
  EXPECT_EQ(over.error().findHTTP()->code, 413);

  // The name says SVG but the content begins like a GIF, so the refusal must come from looking at
  // the bytes.
  write("fake.svg", "GIF89a");
  auto wrong =
      deploy::uploadImage(api, "launch", (dir_ / "fake.svg").string(), "", "identity.icon");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().findHTTP()->code, 400);

  // The image itself is fine this time, which leaves the unknown site as the reason for the 404.
  auto other =
      deploy::uploadImage(api, "nowhere", (dir_ / "icon.png").string(), "", "identity.icon");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().findHTTP()->code, 404);

  // An identity must name images that were uploaded, with their types.
  base::JsonMap body{
      {"identity",
       {{"name", "x"}, {"iconSha256", std::string(64, 'a')}, {"iconType", "image/png"}}}};
  base::Json answer;
  // Sends the request directly, since setIdentity takes its hashes from uploads it has just made
  // and could not name an image that was never uploaded.
  Error e = api.JSON("PUT", "/v1/quillo/sites/launch/identity", &body, &answer);
  ASSERT_NE(e.findHTTP(), nullptr);
  EXPECT_EQ(e.findHTTP()->code, 400);
  // Replaces the whole body, so no image is named and this refusal has nothing to do with a
  // missing upload.
  body = {{"identity", {{"name", "x"}, {"color", "0a7a5c"}}}};
  e = api.JSON("PUT", "/v1/quillo/sites/launch/identity", &body, &answer);
  ASSERT_NE(e.findHTTP(), nullptr);
  EXPECT_EQ(e.findHTTP()->code, 400);
}

}  // namespace
}  // namespace quillo::e2e
