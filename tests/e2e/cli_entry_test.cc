// The entry, the transport, the credentials and the site commands, run as a user runs them:
// the real quillo against a real emulator.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/settings.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sets up one user with a personal space and an organization, but no credentials: each test
// chooses between a key in the environment and a sign-in stored in the token file. The
// organization's name holds a blank, so it also tests how names pass through arguments and
// lookups.
class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    user_ = emu_.createUser("ann@example.com", "Ann");
    orgID_ = emu_.createOrg("beta org", {"ann@example.com"});
  }

  // The environment of a user who signs in with a personal key.
  Env keyEnv() {
    Env env = home_.env(emu_);
    // Each call makes a new key, so a test that compares the sent token has to keep the
    // environment it got.
    env["QUILLO_TOKEN"] = emu_.createKey("ann@example.com");
    return env;
  }

  std::string tokenPath() const { return home_.configDir() + "/quillo/token"; }

  // Stores a sign-in as login would leave it.
  void storeSignIn(const json& fileJSON) {
    // No command has run yet when most tests call this, so the folder may not exist. The stream is
    // a temporary and closes at the end of its statement, which leaves the file complete before
    // quillo reads it.
    std::filesystem::create_directories(home_.configDir() + "/quillo");
    std::ofstream(tokenPath()) << fileJSON.dump();
  }

  // Gives a time that many seconds from now, or in the past for a negative number. The "Z"
  // promises UTC, hence gmtime; local time would shift the expiry by the zone's offset.
  static std::string rfc3339In(int seconds) {
    auto t = std::chrono::system_clock::now() + std::chrono::seconds(seconds);
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&tt));
    return buf;
  }

  // Parsing does not throw, so a missing or broken file gives a discarded value. Check is_object
  // before relying on its fields.
  json storedFile() const {
    std::ifstream in(tokenPath());
    return json::parse(in, nullptr, false);
  }

  Emulator emu_;
  Home home_;
  json user_;
  std::string orgID_;
};

TEST_F(Entry, HelpVersionAndUsageErrors) {
  Env env = home_.env(emu_);
  RunResult none = runQuillo(env, {});
  EXPECT_EQ(none.status, 0);
  EXPECT_THAT(none.out, StartsWith("usage: quillo <command>\n\n"));
  RunResult help = runQuillo(env, {"help", "deploy"});
  EXPECT_EQ(help.status, 0);
  // Called without words the program prints the same help with one more line end. The extra word
  // after "help" is ignored, as it is after "version".
  EXPECT_EQ(help.out + "\n", none.out);
  RunResult version = runQuillo(env, {"version", "x"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quillo " + std::string(settings::kVersion) + "\n");

  // Without credentials every command but help, version, login and update stops first.
  RunResult whoami = runQuillo(env, {"whoami"});
  EXPECT_EQ(whoami.status, 1);
  EXPECT_EQ(whoami.err,
            "You're not signed in. Run: quillo login, or set QUILLO_TOKEN (a CI key works).\n");

  // The words below are tried with a key, because without credentials the sign-in sentence would
  // come first and hide the usage error.
  Env signedIn = keyEnv();
  for (std::vector<std::string> words :
       std::vector<std::vector<std::string>>{{"bogus"},
                                             {"sites", "ls", "--verbose"},
                                             {"access"},
                                             {"access", "set", "x"},
                                             {"activate", "x"},
                                             {"--org", "beta org"},
                                             {"--org", "beta org", "help"}}) {
    // The last two cases put --org first: alone it leaves no command, and even "help" is refused
    // behind it although "help" by itself succeeds.
    RunResult r = runQuillo(signedIn, words);
    EXPECT_EQ(r.status, 1) << words[0];
    EXPECT_THAT(r.err, StartsWith("quillo: usage: quillo <command>\n")) << words[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Entry, SitesCreateAndListPersonalAndInAnOrganization) {
  Env env = keyEnv();
  RunResult made = runQuillo(env, {"sites", "create", "launch-notes"});
  ASSERT_EQ(made.status, 0) << made.err;
  // Creating prints the name and address with a blank between them, while listing separates its
  // fields with tabs and ends with an empty third field, which is why those lines close with a
  // tab.
  EXPECT_EQ(made.out, "launch-notes " + emu_.siteURL("launch-notes") + "\n");

  RunResult inOrg = runQuillo(env, {"sites", "create", "--org", "beta org", "team-notes"});
  ASSERT_EQ(inOrg.status, 0) << inOrg.err;

  RunResult mine = runQuillo(env, {"sites", "ls"});
  ASSERT_EQ(mine.status, 0) << mine.err;
  // The match is exact, so the site made in the organization must not show up in the personal
  // list.
  EXPECT_EQ(mine.out, "launch-notes\t" + emu_.siteURL("launch-notes") + "\t\n");

  emu_.clearRequests();
  // Here the option comes before the command and is joined by "=", while the create above had it
  // behind the command as two words. Both forms must work.
  RunResult org = runQuillo(env, {"--org=beta org", "sites", "ls"});
  ASSERT_EQ(org.status, 0) << org.err;
  EXPECT_EQ(org.out, "team-notes\t" + emu_.siteURL("team-notes") + "\t\n");

  Env viaEnv = env;
  viaEnv["QUILLO_ORG"] = orgID_;  // an organization is found by its ID too
  RunResult byID = runQuillo(viaEnv, {"sites", "ls"});
  EXPECT_EQ(byID.out, org.out);

  // The tenant list travels without a tenant; the listing carries it as a form value.
  json reqs = emu_.requests();
  // Two runs of two requests each: the tenant lookup, then the listing. Only the first pair is
  // examined, as the second run is already compared by its output.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0]["path"], "/v1/me/tenants");
  EXPECT_EQ(reqs[0]["query"], "");
  EXPECT_EQ(reqs[1]["path"], "/v1/quillo/sites");
  EXPECT_EQ(reqs[1]["query"], "tenant_id=" + orgID_);
}

TEST_F(Entry, RequestsCarryTheHeadersAndTheTenant) {
  Env env = keyEnv();
  emu_.clearRequests();
  ASSERT_EQ(runQuillo(env, {"sites", "create", "launch-notes", "--org", "beta org"}).status, 0);
  json reqs = emu_.requests();
  // The organization was given by name, so its ID has to be looked up first; the create is the
  // second request.
  ASSERT_EQ(reqs.size(), 2u);
  const json& create = reqs[1];
  EXPECT_EQ(create["method"], "POST");
  EXPECT_EQ(create["headers"]["x-quillo-client"], "quillo-cli/" + std::string(settings::kVersion));
  EXPECT_EQ(create["headers"]["authorization"], "Bearer " + env["QUILLO_TOKEN"]);
  EXPECT_EQ(create["headers"]["content-type"], "application/json");
  // The body is compared as text, which fixes the order of the keys and the lack of blanks, and
  // shows that the ID is sent and not the name.
  EXPECT_EQ(create["body"], R"({"name":"launch-notes","tenantId":")" + orgID_ + R"("})");
  EXPECT_FALSE(reqs[0]["headers"].contains("content-type"));

  // Without a tenant nothing of one appears.
  emu_.clearRequests();
  // No lookup happens without an organization, so the create is the only request and its body has
  // just the name.
  ASSERT_EQ(runQuillo(env, {"sites", "create", "other-notes"}).status, 0);
  reqs = emu_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["body"], R"({"name":"other-notes"})");
}

TEST_F(Entry, ActivateSendsAnEmptyObjectWithTheTenant) {
  Env env = keyEnv();
  ASSERT_EQ(runQuillo(env, {"sites", "create", "launch-notes", "--org", "beta org"}).status, 0);
  // Seeds the deploy straight into the emulator, so the test needs no upload and already knows the
  // ID to activate.
  std::string id = emu_.seedDeploy("launch-notes");
  emu_.clearRequests();
  RunResult r = runQuillo(env, {"--org", "beta org", "activate", "launch-notes", id});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  json reqs = emu_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1]["path"], "/v1/quillo/sites/launch-notes/deploys/" + id + ":activate");
  // Activation has no fields of its own; the tenant is the only thing in the object.
  EXPECT_EQ(reqs[1]["body"], R"({"tenantId":")" + orgID_ + R"("})");

  RunResult missing = runQuillo(env, {"--org", "beta org", "activate", "launch-notes", "nope"});
  EXPECT_EQ(missing.status, 1);
  // Errors the program finds itself begin with "quillo:", but a refusal from the service is shown
  // without that prefix.
  EXPECT_THAT(missing.err, Not(HasSubstr("quillo:")));
}

TEST_F(Entry, RefusalsReadAsOneSentenceWithTheSupportLine) {
  Env env = keyEnv();
  ASSERT_EQ(runQuillo(env, {"sites", "create", "launch-notes"}).status, 0);
  // The name was taken by the line before, so this create gets past the local name check and is
  // refused by the service.
  RunResult taken = runQuillo(env, {"sites", "create", "launch-notes"});
  EXPECT_EQ(taken.status, 1);
  // The service's own sentence, the added one, and the support line; no escape sequences, since
  // the error stream is not a terminal.
  EXPECT_THAT(taken.err, HasSubstr("Trying again won't help until that changes.\ncode QLX-"));
  EXPECT_THAT(taken.err, HasSubstr(", reference "));
  EXPECT_THAT(taken.err, Not(HasSubstr("\x1b[")));

  // A fault that answers 503 with an HTML page: the table's sentence; --verbose is refused by
  // "sites ls", so the raw page never shows here.
  emu_.fault({{"path", "/v1/quillo/sites"},
              {"status", 503},
              {"body", "<html>down</html>"},
              {"contentType", "text/html"}});
  RunResult down = runQuillo(env, {"sites", "ls"});
  EXPECT_EQ(down.status, 1);
  // Matches the whole error text, so a piece of the HTML page leaking into it would fail the test.
  EXPECT_EQ(down.err,
            "Couldn't list your sites: quillo had a problem on our side. It is safe to try again; "
            "if it keeps failing, send us the reference below.\n");

  // A bad name is refused before anything is sent.
  emu_.clearRequests();
  // The program applies the name rules itself: without its dash and the filler "login" this name
  // becomes "api", which is reserved.
  RunResult reserved = runQuillo(env, {"sites", "create", "api-login"});
  EXPECT_EQ(reserved.status, 1);
  EXPECT_EQ(reserved.err, "quillo: \"api-login\": That name isn't available.\n");
  RunResult bad = runQuillo(env, {"sites", "create", "Bad--Name"});
  EXPECT_EQ(bad.err,
            "quillo: bad site name \"Bad--Name\": 1-40 characters, lowercase letters, digits and "
            "single dashes (like my-site)\n");
  // Covers both bad names above, since the record was cleared before the first of them.
  EXPECT_EQ(emu_.requests().size(), 0u);

  // Organization names are compared with their case, so "Beta Org" does not find "beta org". The
  // error lists the names that would have worked.
  RunResult noOrg = runQuillo(env, {"sites", "ls", "--org", "Beta Org"});
  EXPECT_EQ(noOrg.status, 1);
  EXPECT_EQ(noOrg.err, "quillo: no organization \"Beta Org\" among yours (beta org)\n");
}

// The first create takes the name, so that each later one is refused and prints a support line. On
// a terminal that line is wrapped in the sequences for dim text and reset, and its line ends
// arrive as carriage return and newline.
TEST_F(Entry, TheSupportLineIsDimOnlyOnAColourTerminal) {
  Env env = keyEnv();
  ASSERT_EQ(runQuillo(env, {"sites", "create", "launch-notes"}).status, 0);
  RunResult shown = runQuilloTerminal(env, {"sites", "create", "launch-notes"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_THAT(shown.out, HasSubstr("changes.\r\n\x1b[2mcode QLX-"));
  EXPECT_THAT(shown.out, HasSubstr("\x1b[0m\r\n"));
  // Either variable alone must turn the styling off, so each is tried on a fresh copy of the
  // environment.
  for (auto [name, value] : {std::pair{"NO_COLOR", "1"}, std::pair{"TERM", "dumb"}}) {
    Env plain = env;
    plain[name] = value;
    RunResult r = runQuilloTerminal(plain, {"sites", "create", "launch-notes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("changes.\r\ncode QLX-")) << name;
    EXPECT_THAT(r.out, Not(HasSubstr("\x1b["))) << name;
  }
}

TEST_F(Entry, ARefusedKeyIsNotRetried) {
  Env env = home_.env(emu_);
  env["QUILLO_DEPLOY_KEY"] = "qlo_pat_revoked-or-unknown";
  emu_.clearRequests();
  RunResult r = runQuillo(env, {"sites", "ls"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("QUILLO_TOKEN was refused (expired or revoked). Make a new key in "
                                "site Settings → Deploy from CI.\n"));
  // A key has no refresh token behind it, so a 401 is final: one request, with no renewal and no
  // second attempt.
  EXPECT_EQ(emu_.requests().size(), 1u);
}

TEST_F(Entry, AServiceKeyIgnoresTheOrganization) {
  Env env = home_.env(emu_);
  env["QUILLO_TOKEN"] = emu_.createKey("ann@example.com", "service", "beta org");
  emu_.clearRequests();
  // With a personal key an unknown organization is an error. A service key already belongs to one,
  // so the option is not even looked up: there is no tenant request, and the listing carries no
  // tenant.
  RunResult r = runQuillo(env, {"sites", "ls", "--org", "nowhere"});
  EXPECT_EQ(r.status, 0) << r.err;
  json reqs = emu_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/v1/quillo/sites");
  EXPECT_EQ(reqs[0]["query"], "");
}

TEST_F(Entry, ASignInAboutToLapseIsRenewedFirstAndTheFileRewritten) {
  // Ten seconds left means the token is still accepted but close to its end. The renewal must
  // therefore come first, before any request is refused.
  json tok = emu_.issueToken("ann@example.com", 10);
  storeSignIn({{"access_token", tok["access_token"]},
               {"refresh_token", tok["refresh_token"]},
               {"expires_at", rfc3339In(10)},
               {"refresh_expires_at", rfc3339In(3600)}});
  emu_.clearRequests();
  RunResult r = runQuillo(home_.env(emu_), {"sites", "ls"});
  ASSERT_EQ(r.status, 0) << r.err;
  json reqs = emu_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["path"], "/auth/realms/quillo/protocol/openid-connect/token");
  EXPECT_THAT(reqs[0]["body"].get<std::string>(), HasSubstr("grant_type=refresh_token"));
  // The renewal proves itself by the refresh token in its form body, so neither the old access
  // token nor the client header goes with it.
  EXPECT_FALSE(reqs[0]["headers"].contains("authorization"));
  EXPECT_FALSE(reqs[0]["headers"].contains("x-quillo-client"));

  json stored = storedFile();
  ASSERT_TRUE(stored.is_object());
  EXPECT_NE(stored["access_token"], tok["access_token"]);
  // The listing has to use the token that was just written, not the one read at the start.
  EXPECT_EQ(reqs[1]["headers"]["authorization"],
            "Bearer " + stored["access_token"].get<std::string>());
  EXPECT_TRUE(stored.contains("refresh_token"));
  struct stat st {};
  ASSERT_EQ(stat(tokenPath().c_str(), &st), 0);
  // The token file must be readable and writable by its owner alone. The mask drops the file type
  // bits that stat reports in the same field.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_.configDir() + "/quillo").c_str(), &st), 0);

  // The next run starts from the renewed tokens and needs no renewal.
  emu_.clearRequests();
  // A single request here shows that the new expiry was saved along with the tokens; with the old
  // one, this run would renew again.
  ASSERT_EQ(runQuillo(home_.env(emu_), {"sites", "ls"}).status, 0);
  EXPECT_EQ(emu_.requests().size(), 1u);
}

TEST_F(Entry, A401RenewsOnceAndSendsTheBodyAgain) {
  // The file says the token is good for an hour, but the service has let it lapse.
  json tok = emu_.issueToken("ann@example.com", -60);
  storeSignIn({{"access_token", tok["access_token"]},
               {"refresh_token", tok["refresh_token"]},
               {"expires_at", rfc3339In(3600)},
               {"refresh_expires_at", "0001-01-01T00:00:00Z"}});
  emu_.clearRequests();
  RunResult r = runQuillo(home_.env(emu_), {"sites", "create", "launch-notes"});
  ASSERT_EQ(r.status, 0) << r.err;
  json reqs = emu_.requests();
  // The refused create, the renewal, and the create once more.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0]["path"], "/v1/quillo/sites");
  EXPECT_EQ(reqs[1]["path"], "/auth/realms/quillo/protocol/openid-connect/token");
  // The service refuses the first one before reading its body; the second carries it whole.
  EXPECT_EQ(reqs[0]["body"], "");
  EXPECT_EQ(reqs[2]["body"], R"({"name":"launch-notes"})");
  EXPECT_NE(storedFile()["access_token"], tok["access_token"]);

  // A second 401 after the renewal ends with the expired sentence.
  emu_.fault({{"path", "/v1/quillo/sites"},
              {"status", 401},
              {"times", 2},
              {"body", R"({"code":16,"message":"unauthenticated"})"}});
  emu_.clearRequests();
  // The fault answers twice: the first 401 leads to a renewal, and the second ends the run. A
  // further attempt would get through, so the count of three shows that there is only one retry.
  RunResult again = runQuillo(home_.env(emu_), {"sites", "ls"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "Your quillo sign-in has expired. Run: quillo login\n");
  EXPECT_EQ(emu_.requests().size(), 3u);
}

// A body with a file list goes out in pieces, from the list as it was written; after the 401 and
// the renewal it goes again, whole, from its start.
TEST_F(Entry, A401OnAPlanSendsItsFileListAgainWhole) {
  // The token is good for an hour, so the only 401 in this test is the one the fault makes.
  json tok = emu_.issueToken("ann@example.com", 3600);
  storeSignIn({{"access_token", tok["access_token"]},
               {"refresh_token", tok["refresh_token"]},
               {"expires_at", rfc3339In(3600)},
               {"refresh_expires_at", "0001-01-01T00:00:00Z"}});
  ASSERT_EQ(runQuillo(home_.env(emu_), {"sites", "create", "notes"}).status, 0);
  TempDir site;
  // Three hundred files in seven folders make the list long, and the blank in each file name has
  // to survive in the paths.
  for (int i = 0; i < 300; ++i) {
    std::string rel =
        site.path() + "/d" + std::to_string(i % 7) + "/page " + std::to_string(i) + ".html";
    std::filesystem::create_directories(std::filesystem::path(rel).parent_path());
    std::ofstream(rel) << "<p>page " << i << "</p>";
  }
  emu_.fault({{"method", "POST"},
              {"path", "/v1/quillo/sites/notes/deploys:plan"},
              {"status", 401},
              {"times", 1},
              {"body", R"({"code":16,"message":"unauthenticated"})"}});
  emu_.clearRequests();
  RunResult r =
      runQuillo(home_.env(emu_), {"plan", site.path(), "--site", "notes"}, "", home_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<json> plans;
  // Picks out the plan requests, because the renewal between them is recorded too.
  for (const json& q : emu_.requests()) {
    if (q["path"] == "/v1/quillo/sites/notes/deploys:plan") plans.push_back(q);
  }
  ASSERT_EQ(plans.size(), 2u);
  json sent = json::parse(plans[1]["body"].get<std::string>(), nullptr, false);
  ASSERT_TRUE(sent.is_object());
  ASSERT_EQ(sent["files"].size(), 300u);
  EXPECT_EQ(sent["files"][0]["path"], "d0/page 0.html");
  // The first page is "<p>page 0</p>": 3 characters for the opening tag, 6 for the text and 4 for
  // the closing tag.
  EXPECT_EQ(sent["files"][0]["size"], 13);
  EXPECT_EQ(sent["live"], false);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long bodies.
  EXPECT_TRUE(plans[0]["body"] == plans[1]["body"]) << "the second attempt sends the same bytes";
}

TEST_F(Entry, ARevokedRefreshTokenEndsTheSignIn) {
  json tok = emu_.issueToken("ann@example.com", 5);
  // The access token has five seconds left, so a renewal is tried first, and it fails because the
  // refresh token is revoked. The sign-in then ends with the expired sentence instead of using up
  // the last seconds.
  emu_.revoke(tok["refresh_token"]);
  storeSignIn({{"access_token", tok["access_token"]},
               {"refresh_token", tok["refresh_token"]},
               {"expires_at", rfc3339In(5)},
               {"refresh_expires_at", rfc3339In(3600)}});
  RunResult r = runQuillo(home_.env(emu_), {"sites", "ls"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Your quillo sign-in has expired. Run: quillo login\n");
}

TEST_F(Entry, ABareTokenFileIsUsedUntilItLapses) {
  json tok = emu_.issueToken("ann@example.com", 3600);
  std::filesystem::create_directories(home_.configDir() + "/quillo");
  // The file may hold just the token and a line end instead of JSON. It then has no expiry and no
  // refresh token, so the token is used as it is.
  std::ofstream(tokenPath()) << tok["access_token"].get<std::string>() << "\n";
  RunResult ok = runQuillo(home_.env(emu_), {"sites", "ls"});
  EXPECT_EQ(ok.status, 0) << ok.err;

  // Once such a token lapses there is nothing to renew it with, and the user is asked to sign in
  // again.
  json lapsed = emu_.issueToken("ann@example.com", -5);
  std::ofstream(tokenPath()) << lapsed["access_token"].get<std::string>() << "\n";
  RunResult gone = runQuillo(home_.env(emu_), {"sites", "ls"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "Your quillo sign-in has expired. Run: quillo login\n");
}

TEST_F(Entry, ToolCallsThatMeetOneLapsedTokenTogetherRenewItOnce) {
  // The token has lapsed while the file claims another hour, so no call renews early and each one
  // can run into the 401.
  json tok = emu_.issueToken("ann@example.com", -60);
  storeSignIn({{"access_token", tok["access_token"]},
               {"refresh_token", tok["refresh_token"]},
               {"expires_at", rfc3339In(3600)},
               {"refresh_expires_at", rfc3339In(3600)}});
  // A slow renewal, so that every call has its 401 before the first renewal is done.
  emu_.fault({{"path", "/auth/realms/quillo/protocol/openid-connect/token"}, {"delayMs", 300}});
  emu_.clearRequests();
  // One JSON-RPC request on each line, all handed over at once as standard input, so that the
  // calls can overlap.
  std::string input;
  constexpr int kCalls = 4;
  for (int i = 1; i <= kCalls; ++i) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"tools/call","params":{"name":"list_sites","arguments":{}}})"
             "\n";
  }
  RunResult r = runQuillo(home_.env(emu_), {"mcp"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  int answered = 0;
  // Counts the answers without looking at their IDs, since calls that run together may finish in
  // any order.
  for (std::string line; std::getline(lines, line); ++answered) {
    json answer = json::parse(line);
    // An absent "isError" means success, hence the default of false.
    EXPECT_FALSE(answer["result"].value("isError", false)) << line;
  }
  EXPECT_EQ(answered, kCalls);
  int renewals = 0;
  for (const json& req : emu_.requests()) {
    if (req["path"] == "/auth/realms/quillo/protocol/openid-connect/token") ++renewals;
  }
  // The calls must share one renewal: those that meet the 401 while it is under way have to wait
  // for its token instead of asking for their own.
  EXPECT_EQ(renewals, 1);
}

TEST_F(Entry, AKeyFromTheEnvironmentWinsOverTheStoredSignIn) {
  std::filesystem::create_directories(home_.configDir() + "/quillo");
  // The file is broken on purpose. With a key in the environment the run must succeed all the
  // same.
  std::ofstream(tokenPath()) << "{broken";
  Env env = keyEnv();
  // Both variables are set, and the run succeeds only if QUILLO_TOKEN is preferred, because this
  // value is no real key.
  env["QUILLO_DEPLOY_KEY"] = "ignored";
  RunResult r = runQuillo(env, {"sites", "ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without a key the broken file does count, and it is treated like no sign-in at all rather than
  // reported as a parse error.
  RunResult none = runQuillo(home_.env(emu_), {"sites", "ls"});
  EXPECT_EQ(none.err,
            "You're not signed in. Run: quillo login, or set QUILLO_TOKEN (a CI key works).\n");
}

}  // namespace
}  // namespace quillo::e2e
