// Signing in and whoami, run as a person runs them: the real quillo against a real emulator,
// with a stand-in browser (QUILLO_BROWSER) that follows the confirmation page.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using nlohmann::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Serves both as a filter on the recorded requests and as the path of injected faults, so a wrong
// value here would count no exchanges and let the failing cases sign in.
const std::string kTokenPath = "/auth/realms/quillo/protocol/openid-connect/token";

// A file that does not exist reads as an empty string, because a failed stream puts nothing into
// the buffer. The loops that wait for a log to appear depend on this.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The claims of a JWT, unverified.
json claimsOf(const std::string& token) {
  // The first and the last dot enclose the middle part, the payload. With a single dot both
  // searches give the same position, and with none both give npos; either way the result is a null
  // value.
  size_t a = token.find('.'), b = token.rfind('.');
  if (a == std::string::npos || a == b) return nullptr;
  std::string part = token.substr(a + 1, b - a - 1);
  // The base64url alphabet: the position of a character in it is its 6-bit value.
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int n = 0;
  // Collects 6 bits a character and takes a byte out once 8 are there. For "eyJ" the values are
  // 30, 50 and 9: after two characters 12 bits are held, 1970 >> 4 gives 123, "{", and 4 bits
  // stay; the third brings 10 bits and gives 34, a double quote. Old bits are not cleared; the
  // mask cuts them off.
  for (char c : part) {
    size_t v = abc.find(c);
    // Padding or a foreign character ends the decoding; what was decoded so far is still parsed.
    if (v == std::string::npos) break;
    bits = (bits << 6) | static_cast<unsigned>(v);
    n += 6;
    if (n >= 8) {
      n -= 8;
      out += static_cast<char>((bits >> n) & 0xff);
    }
  }
  // Parsed without exceptions: text that is not JSON gives a discarded value instead of throwing.
  return json::parse(out, nullptr, false);
}

// Every test gets a new emulator and a new home folder, so users, faults and stored sign-ins do
// not pass from one test to the next. Within a test they do, which matters where cases run in a
// loop.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    emu_.createUser("ann@example.com", "Ann");
  }

  Env browserEnv(const std::string& mode = "confirm") {
    Env env = home_.env(emu_);
    env["QUILLO_BROWSER"] = QUILLO_FAKE_BROWSER;
    env["FAKE_BROWSER_MODE"] = mode;
    env["FAKE_BROWSER_LOG"] = browserLog();
    return env;
  }
  std::string browserLog() const { return home_.path() + "/browser.log"; }
  std::string tokenPath() const { return home_.configDir() + "/quillo/token"; }
  // A missing token file parses as a discarded value, for which is_object() is false.
  json storedFile() const { return json::parse(readAll(tokenPath()), nullptr, false); }

  // Runs quillo in the background; the caller steers the sign-in meanwhile.
  std::future<RunResult> start(const Env& env, const std::vector<std::string>& args) {
    // The environment and arguments are captured by copy, since the thread goes on after this call
    // returns. The future comes from std::async, so its destructor waits for the command too: a
    // test that stops at a failed assertion still blocks until quillo ends.
    return std::async(std::launch::async, [env, args] { return runQuillo(env, args); });
  }

  // Waits until a device sign-in is pending and returns its user code.
  std::string pendingCode() {
    // At most 200 tries 50 ms apart, so about 10 s. The first code is returned, which suits tests
    // with one sign-in pending at a time.
    for (int i = 0; i < 200; ++i) {
      json p = emu_.control("GET", "/_control/signin/pending");
      if (p.is_object() && !p["userCodes"].empty()) return p["userCodes"][0];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The failure is recorded but does not stop the caller, which goes on with an empty code.
    ADD_FAILURE() << "no device sign-in became pending";
    return "";
  }

  Emulator emu_;
  Home home_;
};

TEST_F(Login, BrowserConfirmsAndStoresTheSignIn) {
  // Makes the page sign in Ann instead of the default user; the email in the stored token below
  // proves that the choice reached the tokens.
  emu_.control("POST", "/_control/signin", {{"email", "ann@example.com"}});
  emu_.clearRequests();
  RunResult r = runQuillo(browserEnv(), {"login"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");

  std::smatch m;
  // regex_match has to cover the whole output, so an extra line or a missing one fails here as
  // well as a malformed code.
  ASSERT_TRUE(std::regex_match(
      r.out, m,
      std::regex("Confirm the code ([A-Z]{4}-[A-Z]{4}) in your browser\\.\nIf it does not open, "
                 "go to:\n(\\S+)\nsigned in\n")))
      << r.out;
  std::string code = m[1], address = m[2];
  // The address is the web app's confirmation page, not the sign-in server.
  EXPECT_THAT(address, StartsWith(emu_.base() + "/cli/authorize?code=" + code + "&device="));

  std::string log = readAll(browserLog());
  // The browser must have been given exactly the address that was printed, so a person who opens
  // it by hand reaches the same page.
  EXPECT_THAT(log, StartsWith("started " + address + "\n"));
  EXPECT_THAT(log, HasSubstr("open 200 " + emu_.base() + "/cli/authorize\n"));
  EXPECT_THAT(log, HasSubstr("confirm 302 " + emu_.base() +
                             "/auth/realms/quillo/protocol/openid-connect/auth\n"));
  EXPECT_THAT(log, HasSubstr("final-page signed-in\n"));

  // The file: mode 0600 in a 0700 folder, tokens for the chosen user.
  struct stat st {};
  ASSERT_EQ(::stat(tokenPath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((home_.configDir() + "/quillo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  json stored = storedFile();
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(claimsOf(stored["access_token"])["email"], "ann@example.com");
  EXPECT_THAT(stored.value("refresh_token", ""), StartsWith("qlo_rt_"));

  // The code went to the token endpoint once, with the verifier and without credentials.
  int exchanges = 0;
  for (const json& req : emu_.requests()) {
    // Only calls of the token endpoint count; opening the pages also leaves requests in the
    // record.
    if (req["path"] != kTokenPath) continue;
    ++exchanges;
    // The redirect address is matched only up to "http" because its port changes from run to run
    // and the rest is percent-encoded in the form body.
    EXPECT_THAT(req["body"].get<std::string>(),
                AllOf(HasSubstr("grant_type=authorization_code"), HasSubstr("code_verifier="),
                      HasSubstr("client_id=quillo-cli"), HasSubstr("redirect_uri=http")));
    EXPECT_FALSE(req["headers"].contains("authorization"));
  }
  // A code can be spent only once, so a second exchange would mean that the command repeated a
  // request that cannot succeed.
  EXPECT_EQ(exchanges, 1);

  // This environment holds no key, so whoami can answer only from the file that login stored.
  RunResult who = runQuillo(home_.env(emu_), {"whoami"});
  EXPECT_EQ(who.status, 0) << who.err;
  EXPECT_THAT(who.out, StartsWith("Signed in as ann@example.com (quillo login).\n"));
}

TEST_F(Login, ConfirmationPageEscapesWhatItShows) {
  httplib::Client c(emu_.base());
  // The address starts as the real authorization endpoint, so the page accepts it, and ends in a
  // quote and a tag that would break out of an attribute if shown raw.
  std::string u = emu_.base() + "/auth/realms/quillo/protocol/openid-connect/auth?x=\"><b>";
  auto page = c.Get(("/cli/authorize?code=%3Cscript%3E&device=%3Ci%3Ebox&u=" +
                     httplib::detail::encode_query_param(u))
                        .c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, AllOf(HasSubstr("&lt;script&gt;"), HasSubstr("&lt;i&gt;box"),
                                HasSubstr("x=&#34;&gt;&lt;b&gt;"), Not(HasSubstr("<script>")),
                                Not(HasSubstr("<i>"))));
  // The page sends the browser only to this sign-in server.
  auto away = c.Get("/cli/authorize?code=A&device=d&u=https%3A%2F%2Fevil.example%2F");
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status, 400);
  // The form can be posted without opening the page first, so the POST has to check the address on
  // its own.
  auto post = c.Post("/cli/authorize", "u=https%3A%2F%2Fevil.example%2F",
                     "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 400);
  // An absent header reads as an empty string: the refusal carries no redirect at all.
  EXPECT_EQ(post->get_header_value("Location"), "");
}

TEST_F(Login, WrongStateKeepsTheCommandWaiting) {
  // In this mode the browser log shows callbacks with a wrong and with a missing state and a call
  // to another path. The command's listener must refuse them and keep listening, because the
  // sign-in still has to end with status 0.
  RunResult r = runQuillo(browserEnv("wrong-state"), {"login"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nsigned in\n"));
  std::string log = readAll(browserLog());
  EXPECT_THAT(log, HasSubstr("wrong-state 400\n"));
  EXPECT_THAT(log, HasSubstr("missing-state 400\n"));
  EXPECT_THAT(log, HasSubstr("other-path 404\n"));
  EXPECT_THAT(log, HasSubstr("final-page signed-in\n"));
}

TEST_F(Login, FailuresEndTheBrowserWay) {
  struct Case {
    const char* name;
    std::string mode;
    json signin;  // settings of the emulator's sign-in
    json fault;   // on the token endpoint
    // The whole of stderr, compared exactly. A 400 from the token endpoint is reported as a failed
    // sign-in with its error and description, and an empty body leaves nothing after the colon; a
    // 503 is reported by path and status.
    std::string err;
  };
  const Case cases[] = {
      {"error callback", "error", json::object(), nullptr,
       "quillo: sign-in failed: <b>no</b> way\n"},
      {"refused on the page",
       "confirm",
       {{"deny", true}},
       nullptr,
       "quillo: sign-in failed: The user refused the sign-in\n"},
      {"code refused",
       "confirm",
       json::object(),
       {{"path", kTokenPath},
        {"status", 400},
        {"body", R"({"error":"invalid_grant","error_description":"Code <x> & 'y' \"z\""})"}},
       "quillo: sign-in failed: invalid_grant Code &lt;x&gt; &amp; &#39;y&#39; &#34;z&#34;\n"},
      {"empty refusal",
       "confirm",
       json::object(),
       {{"path", kTokenPath}, {"status", 400}, {"body", ""}},
       "quillo: sign-in failed: \n"},
      {"server fails",
       "confirm",
       json::object(),
       {{"path", kTokenPath}, {"status", 503}, {"body", "busy"}},
       "quillo: auth /protocol/openid-connect/token: 503\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one emulator and its settings last, so the refusal set by the second case
    // would otherwise also end the ones after it. Faults are cleared for the same reason.
    emu_.control("POST", "/_control/signin", {{"deny", false}});
    if (!c.signin.empty()) emu_.control("POST", "/_control/signin", c.signin);
    emu_.clearFaults();
    if (!c.fault.is_null()) emu_.fault(c.fault);
    RunResult r = runQuillo(browserEnv(c.mode), {"login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // The token file is shared by the cases too: if one failure stored something, this check would
    // fail from then on.
    EXPECT_FALSE(std::filesystem::exists(tokenPath()));
  }
  // Read after the loop, so the line of the first case must have outlasted the later browser runs.
  EXPECT_THAT(readAll(browserLog()),
              AllOf(HasSubstr("error-callback 400\n"), Not(HasSubstr("echoed"))));
}

TEST_F(Login, Arguments) {
  // The word at fault comes last in each list, so args.back() is the one the message must name. A
  // plain word such as "now" is reported as an unknown flag just like "--json".
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"login", "--device", "extra"}, {"login", "now"}, {"login", "--json"}}) {
    RunResult r = runQuillo(browserEnv(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillo: login: unknown flag \"" + args.back() + "\"\n");
    EXPECT_EQ(r.out, "");
  }
  // The arguments are refused before a browser is started.
  EXPECT_FALSE(std::filesystem::exists(browserLog()));
}

TEST_F(Login, DeviceWayWithPendingSlowDownAndSuccess) {
  Env env = browserEnv("record");
  env["QUILLO_POLL"] = "100ms";  // faster than the server's 5 s: the server asks to slow down
  auto run = start(env, {"login", "--device"});
  std::string code = pendingCode();
  // Holds the confirmation back for up to 5 s until the server has asked to slow down. Confirming
  // earlier could let the command finish before that answer was ever given.
  for (int i = 0; i < 100 && emu_.log().find("slow_down") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_THAT(emu_.log(), HasSubstr("authorization_pending"));
  EXPECT_THAT(emu_.log(), HasSubstr("slow_down"));
  // The code printed for the person selects which pending sign-in is confirmed.
  emu_.control("POST", "/_control/signin/confirm",
               {{"email", "ann@example.com"}, {"userCode", code}});
  RunResult r = run.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "On any device, open:\n  " + emu_.base() +
                       "/cli/device\nand enter the code:  " + code + "\nsigned in\n");
  // Without SSH_CONNECTION the browser is opened on the address.
  EXPECT_EQ(readAll(browserLog()), "started " + emu_.base() + "/cli/device\n");
  EXPECT_EQ(claimsOf(storedFile()["access_token"])["email"], "ann@example.com");
}

TEST_F(Login, OverSSHTheDeviceWayRunsWithoutBrowser) {
  // With an interval of 0 the server does not object to polls every 100 ms, so the run is not
  // slowed down.
  emu_.control("POST", "/_control/signin", {{"deviceInterval", 0}});
  Env env = browserEnv("record");
  // No --device is given: this variable alone makes plain login take the device way.
  env["SSH_CONNECTION"] = "192.0.2.1 50000 192.0.2.2 22";
  env["QUILLO_POLL"] = "100ms";
  auto run = start(env, {"login"});
  std::string code = pendingCode();

  // The person enters the code on the device page, as the default user.
  httplib::Client c(emu_.base());
  auto page = c.Get(("/cli/device?user_code=" + code).c_str());
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("value=\"" + code + "\""));
  // A wrong code is refused and must leave the pending sign-in as it was, since the right one is
  // accepted right after.
  auto wrong = c.Post("/cli/device", "user_code=BBBB-BBBB", "application/x-www-form-urlencoded");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  auto ok = c.Post("/cli/device", "user_code=" + code, "application/x-www-form-urlencoded");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_THAT(ok->body, HasSubstr("dev@example.com"));

  RunResult r = run.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("On any device, open:\n"));
  // The device way was chosen from the start, not reached after a browser failed to open.
  EXPECT_THAT(r.out, Not(HasSubstr("Could not open a browser")));
  EXPECT_THAT(r.out, HasSubstr("\nsigned in\n"));
  EXPECT_FALSE(std::filesystem::exists(browserLog()));
  EXPECT_EQ(claimsOf(storedFile()["access_token"])["email"], "dev@example.com");
}

TEST_F(Login, NoBrowserFallsBackToTheDeviceWay) {
  emu_.control("POST", "/_control/signin", {{"deviceInterval", 0}});
  // Built without browserEnv, because the browser named here must be a program that cannot be
  // started.
  Env env = home_.env(emu_);
  env["QUILLO_BROWSER"] = "/nonexistent/browser";
  env["QUILLO_POLL"] = "100ms";
  auto run = start(env, {"login"});
  std::string code = pendingCode();
  // No code is named, as only one sign-in is pending.
  emu_.control("POST", "/_control/signin/confirm", {{"email", "ann@example.com"}});
  RunResult r = run.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Could not open a browser; using a code instead.\nOn any device, open:\n  " +
                       emu_.base() + "/cli/device\nand enter the code:  " + code + "\nsigned in\n");
}

TEST_F(Login, DeviceStartRefused) {
  // The fault answers the very first request of the device way, so no code is ever shown. The
  // message takes the description, not the error name "invalid_client".
  emu_.fault({{"path", "/auth/realms/quillo/protocol/openid-connect/auth/device"},
              {"status", 400},
              {"body", R"({"error":"invalid_client","error_description":"Client disabled"})"}});
  Env env = browserEnv("record");
  RunResult r = runQuillo(env, {"login", "--device"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillo: couldn't start the sign-in: Client disabled. Try again, or run quillo login "
            "on a computer with a browser\n");
}

// Takes over the fixture but not its tests: TEST_F ties a test to the class it names, so Login's
// tests do not run twice.
class Whoami : public Login {};

TEST_F(Whoami, StoredSignIn) {
  // Writes the token file directly in place of a login, so that the expiry dates can be chosen
  // freely. Each call replaces the file, and the stream is closed at the end of the statement,
  // before quillo reads it.
  auto store = [&](const json& file) {
    std::filesystem::create_directories(home_.configDir() + "/quillo");
    std::ofstream(tokenPath()) << file.dump();
  };
  Env env = home_.env(emu_);
  // Real tokens with an access lifetime of 3600 s. whoami still reports the year 2999, which shows
  // that the dates come from the file and not from the token.
  json t = emu_.issueToken("ann@example.com", 3600, 5 * 86400);
  store({{"access_token", t["access_token"]},
         {"refresh_token", t["refresh_token"]},
         {"expires_at", "2999-01-01T00:00:00Z"},
         {"refresh_expires_at", "2999-02-01T00:00:00Z"}});
  RunResult r = runQuillo(env, {"whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Signed in as ann@example.com (quillo login).\n"
            "Access token expires on 2999-01-01; it renews itself until on 2999-02-01.\n");
  // The word after --json is ignored, unlike in login, where an extra word is an error.
  RunResult j = runQuillo(env, {"whoami", "--json", "extra-word"});
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(j.out,
            "{\n  \"expires\": \"2999-01-01T00:00:00Z\",\n  \"how\": \"login\",\n"
            "  \"signInExpires\": \"2999-02-01T00:00:00Z\",\n  \"who\": \"ann@example.com\"\n}\n");

  // No refresh token: the second line says nothing of renewal, the JSON no sign-in expiry.
  store({{"access_token", t["access_token"]},
         {"expires_at", "2999-01-01T00:00:00Z"},
         {"refresh_expires_at", "0001-01-01T00:00:00Z"}});
  r = runQuillo(env, {"whoami"});
  EXPECT_EQ(r.out,
            "Signed in as ann@example.com (quillo login).\nAccess token expires on 2999-01-01.\n");
  j = runQuillo(env, {"whoami", "--json"});
  // Compared as parsed JSON, so the order of members and the spacing do not matter here, while an
  // additional member would fail.
  EXPECT_EQ(
      json::parse(j.out),
      json({{"expires", "2999-01-01T00:00:00Z"}, {"how", "login"}, {"who", "ann@example.com"}}));

  // Expired a minute ago with nothing to renew with: the renewal comes first and stops it.
  auto past = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                   std::chrono::minutes(1));
  char buf[32];
  // UTC time, to agree with the literal Z. The text takes 20 characters and a terminator, so 32
  // bytes are enough.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&past));
  store({{"access_token", t["access_token"]},
         {"expires_at", buf},
         {"refresh_expires_at", "0001-01-01T00:00:00Z"}});
  // The access token itself would still be valid for most of its hour; it is the file's date that
  // makes it due.
  r = runQuillo(env, {"whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Your quillo sign-in has expired. Run: quillo login\n");

  // A due token is renewed before it is described.
  store({{"access_token", t["access_token"]},
         {"refresh_token", t["refresh_token"]},
         {"expires_at", buf},
         {"refresh_expires_at", "0001-01-01T00:00:00Z"}});
  r = runQuillo(env, {"whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The renewed token has a full hour to go. The zero refresh date in the file did not prevent the
  // renewal.
  EXPECT_THAT(r.out, HasSubstr("(in 1h0m0s); it renews itself until on "));
  // The refresh token is still unused at this point, because no earlier run found a due token
  // together with one. The new access token must have been written back to the file.
  EXPECT_NE(storedFile()["access_token"], t["access_token"]);
}

TEST_F(Whoami, EnvironmentKeys) {
  emu_.createOrg("beta", {"ann@example.com"});
  // The service key is created for the organization beta, the personal one further down for none.
  std::string service = emu_.createKey("ann@example.com", "service", "beta");
  ASSERT_THAT(service, StartsWith("qlo_sak_"));
  std::string personal = emu_.createKey("ann@example.com");
  std::string jwt = emu_.issueToken("ann@example.com", 3600)["access_token"];
  struct Case {
    std::string key;
    std::string text;
    json doc;
  };
  // A key is shown by its first 12 characters: the 8 of "qlo_sak_" and 4 more. "qlo_sak_abcd" is
  // exactly 12 long, so cutting there would show it whole, and only the prefix is printed. That
  // key was never created and still gives status 0: whoami goes by its form. The personal key is
  // valid, yet its owner is not known from it.
  const Case cases[] = {
      {service,
       "Using QUILLO_TOKEN: a service-account key (" + service.substr(0, 12) +
           "…).\n"
           "It stays valid until it is revoked or expires; see site Settings → Deploy from CI.\n",
       {{"how", "key"}, {"who", "a service-account key (" + service.substr(0, 12) + "…)"}}},
      {"qlo_sak_abcd",
       "Using QUILLO_TOKEN: a service-account key (qlo_sak_…).\n"
       "It stays valid until it is revoked or expires; see site Settings → Deploy from CI.\n",
       {{"how", "key"}, {"who", "a service-account key (qlo_sak_…)"}}},
      {personal,
       "Using QUILLO_TOKEN: an unknown user.\n",
       {{"how", "key"}, {"who", "an unknown user"}}},
  };
  for (const Case& c : cases) {
    Env env = home_.env(emu_);
    env["QUILLO_TOKEN"] = c.key;
    RunResult r = runQuillo(env, {"whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.text);
    RunResult j = runQuillo(env, {"whoami", "--json"});
    EXPECT_EQ(json::parse(j.out, nullptr, false), c.doc) << j.out;
  }

  // A JWT from the environment: the person and its expiry; QUILLO_DEPLOY_KEY serves too.
  Env env = home_.env(emu_);
  // The text still speaks of QUILLO_TOKEN, whichever of the two variables held the key.
  env["QUILLO_DEPLOY_KEY"] = jwt;
  RunResult r = runQuillo(env, {"whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("Using QUILLO_TOKEN: ann@example.com.\nExpires at "));
  EXPECT_THAT(r.out, HasSubstr(" (in 1h0m0s).\n"));
  RunResult j = runQuillo(env, {"whoami", "--json"});
  json doc = json::parse(j.out, nullptr, false);
  EXPECT_EQ(doc["how"], "key");
  EXPECT_EQ(doc["who"], "ann@example.com");
  // The offset may be Z or numeric, so the check holds in whatever time zone the test runs.
  EXPECT_TRUE(std::regex_match(
      doc.value("expires", ""),
      std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)")));
}

}  // namespace
}  // namespace quillo::e2e

namespace quillo::e2e {
namespace {

// The emulator's sign-in server as a client other than quillo meets it.
class SignInServer : public ::testing::Test {
 protected:
  // No skip here: all but the last test talk to the emulator over HTTP and need no quillo program.
  void SetUp() override { emu_.createUser("ann@example.com", "Ann"); }

  // Starts from a request the server accepts and changes single parameters: an empty value removes
  // one, another value replaces it. So {"state", ""} sends no state at all.
  std::string authorizeURL(const std::map<std::string, std::string>& override = {}) {
    std::map<std::string, std::string> q = {{"client_id", "quillo-cli"},
                                            {"code_challenge", kChallenge},
                                            {"code_challenge_method", "S256"},
                                            {"redirect_uri", "http://127.0.0.1:9/callback"},
                                            {"response_type", "code"},
                                            {"scope", "openid"},
                                            {"state", "st"}};
    for (const auto& [k, v] : override) {
      if (v.empty())
        q.erase(k);
      else
        q[k] = v;
    }
    // Only path and query, fit for a client already bound to the emulator; a caller that needs a
    // full address puts the base in front.
    std::string url = "/auth/realms/quillo/protocol/openid-connect/auth?";
    for (const auto& [k, v] : q) url += k + "=" + httplib::detail::encode_query_param(v) + "&";
    return url;
  }

  httplib::Result post(const std::string& path, const std::string& form) {
    httplib::Client c(emu_.base());
    return c.Post(path.c_str(), form, "application/x-www-form-urlencoded");
  }

  // The RFC 7636 example pair.
  static constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // The unpadded base64url form of the SHA-256 of kVerifier, so the two can only be changed
  // together.
  static constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  Emulator emu_;
};

TEST_F(SignInServer, AuthorizationEndpointChecksTheRequest) {
  struct Case {
    std::map<std::string, std::string> change;
    int status;
    std::string location;  // the start of the redirect, when there is one
  };
  const Case cases[] = {
      {{}, 302, "http://127.0.0.1:9/callback?code=qlo_ac_"},
      {{{"client_id", "other"}}, 400, ""},
      {{{"redirect_uri", "http://evil.example/callback"}}, 400, ""},
      {{{"redirect_uri", "http://127.0.0.1.evil.example/callback"}}, 400, ""},
      {{{"redirect_uri", "http://localhost:9/callback"}}, 400, ""},
      {{{"response_type", "token"}},
       302,
       "http://127.0.0.1:9/callback?error=unsupported_response_type"},
      {{{"state", ""}}, 302, "http://127.0.0.1:9/callback?error=invalid_request"},
      {{{"code_challenge_method", "plain"}},
       302,
       "http://127.0.0.1:9/callback?error=invalid_request"},
      {{{"code_challenge", "short"}}, 302, "http://127.0.0.1:9/callback?error=invalid_request"},
  };
  // The client does not follow redirects by default, so the 302 and its Location can be examined;
  // nothing listens at the callback address.
  httplib::Client c(emu_.base());
  for (const Case& k : cases) {
    std::string url = authorizeURL(k.change);
    SCOPED_TRACE(url);
    auto r = c.Get(url.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    std::string loc = r->get_header_value("Location");
    EXPECT_THAT(loc, StartsWith(k.location));
    // The state must come back with errors as well as with a code, except in the case that sent
    // none.
    if (k.status == 302 && !k.change.contains("state")) {
      EXPECT_THAT(loc, HasSubstr("state=st"));
    }
  }
}

TEST_F(SignInServer, CodeGrantChecksVerifierRedirectAndSingleUse) {
  // Confirms a sign-in through the control endpoint and cuts the code out of the redirect: the 5
  // characters of "code=" are skipped and the text up to the next "&" is taken. Were the code the
  // last parameter, the length would be huge and substr would stop at the end.
  auto codeFor = [&](const std::string& email) {
    json j = emu_.control("POST", "/_control/signin/confirm",
                          {{"email", email}, {"authorizeUrl", emu_.base() + authorizeURL()}});
    std::string loc = j.value("location", "");
    size_t at = loc.find("code=");
    return loc.substr(at + 5, loc.find('&', at) - at - 5);
  };
  const std::string token = "/auth/realms/quillo/protocol/openid-connect/token";
  auto exchange = [&](const std::string& code, const std::string& verifier,
                      const std::string& redirect) {
    return post(token, "client_id=quillo-cli&grant_type=authorization_code&code=" + code +
                           "&code_verifier=" + verifier +
                           "&redirect_uri=" + httplib::detail::encode_query_param(redirect));
  };
  const std::string redirect = "http://127.0.0.1:9/callback";

  std::string code = codeFor("ann@example.com");
  auto ok = exchange(code, kVerifier, redirect);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->status, 200) << ok->body;
  json answer = json::parse(ok->body);
  EXPECT_EQ(claimsOf(answer["access_token"])["email"], "ann@example.com");
  EXPECT_GT(claimsOf(answer["access_token"])["exp"].get<int64_t>(), 0);
  EXPECT_GT(answer["refresh_expires_in"].get<int64_t>(), 0);

  struct Case {
    const char* name;
    std::string code, verifier, redirect;
  };
  // Two unspent codes: a refusal of these can only come from the verifier or the redirect.
  const std::string fresh1 = codeFor("ann@example.com"), fresh2 = codeFor("ann@example.com");
  // The order matters: the second row spends fresh1 with a wrong verifier, so the third fails
  // although everything it sends is right. The wrong verifier has 43 characters, the least the
  // standard allows, so it is refused for not matching and not for its length.
  const Case refused[] = {
      {"used twice", code, kVerifier, redirect},
      {"wrong verifier", fresh1, std::string(43, 'a'), redirect},
      {"spent by the failed try", fresh1, kVerifier, redirect},
      {"other redirect", fresh2, kVerifier, "http://127.0.0.1:10/callback"},
      {"unknown code", "qlo_ac_nope", kVerifier, redirect},
  };
  for (const Case& k : refused) {
    auto r = exchange(k.code, k.verifier, k.redirect);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << k.name;
    EXPECT_EQ(json::parse(r->body)["error"], "invalid_grant") << k.name;
  }
}

TEST_F(SignInServer, DeviceGrantAnswersAsRfc8628) {
  // An interval of 0 lets the polls below follow each other at once without being told to slow
  // down.
  emu_.control("POST", "/_control/signin", {{"deviceInterval", 0}});
  const std::string device = "/auth/realms/quillo/protocol/openid-connect/auth/device";
  const std::string token = "/auth/realms/quillo/protocol/openid-connect/token";
  auto start = [&] {
    auto r = post(device, std::string("client_id=quillo-cli&scope=openid&code_challenge_method=S256"
                                      "&code_challenge=") +
                              kChallenge);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a lambda
    // that returns one. Without an answer an empty object is returned.
    EXPECT_TRUE(r && r->status == 200);
    return json::parse(r ? r->body : "{}");
  };
  // Reduces an answer to one word: "token" for success, otherwise the error name, or "?" if there
  // is none. The grant type is the percent-encoded URN of the device code grant.
  auto poll = [&](const json& d, const std::string& verifier) {
    auto r = post(token,
                  "client_id=quillo-cli&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3A"
                  "device_code&device_code=" +
                      d["device_code"].get<std::string>() + "&code_verifier=" + verifier);
    if (!r) return std::string("no answer");
    json j = json::parse(r->body, nullptr, false);
    return r->status == 200 ? std::string("token") : j.value("error", "?");
  };

  // The server insists on a code challenge for the device way too.
  auto noPKCE = post(device, "client_id=quillo-cli&scope=openid");
  ASSERT_TRUE(noPKCE);
  EXPECT_EQ(noPKCE->status, 400);

  json d = start();
  EXPECT_EQ(d["verification_uri"], emu_.base() + "/cli/device");
  EXPECT_EQ(poll(d, kVerifier), "authorization_pending");
  emu_.control("POST", "/_control/signin/confirm",
               {{"email", "ann@example.com"}, {"userCode", d["user_code"]}});
  // Unlike an authorization code, a device code outlives a wrong verifier: the next poll with the
  // right one still gets the tokens.
  EXPECT_EQ(poll(d, std::string(43, 'a')), "invalid_grant");
  EXPECT_EQ(poll(d, kVerifier), "token");
  EXPECT_EQ(poll(d, kVerifier), "invalid_grant");  // used once only

  json refused = start();
  emu_.control("POST", "/_control/signin/confirm",
               {{"email", "ann@example.com"}, {"userCode", refused["user_code"]}, {"deny", true}});
  EXPECT_EQ(poll(refused, kVerifier), "access_denied");

  // A negative lifetime makes a new code expired from the start, so the test need not wait.
  emu_.control("POST", "/_control/signin", {{"deviceExpiresIn", -1}});
  EXPECT_EQ(poll(start(), kVerifier), "expired_token");

  // Polling sooner than the interval asks the client to slow down.
  emu_.control("POST", "/_control/signin", {{"deviceInterval", 5}, {"deviceExpiresIn", 600}});
  json fast = start();
  // The first poll has no earlier one to be measured against, so it is answered normally; the
  // second comes well within the 5 s.
  EXPECT_EQ(poll(fast, kVerifier), "authorization_pending");
  EXPECT_EQ(poll(fast, kVerifier), "slow_down");
}

TEST_F(SignInServer, ControlConfirmsABrowserSignInAsAGivenUser) {
  // Checked here and not in SetUp, because the other tests of this fixture can run without the
  // program.
  if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
  Home home;
  Env env = home.env(emu_);
  env["QUILLO_BROWSER"] = QUILLO_FAKE_BROWSER;
  // The browser only notes the address it was given; the test then plays the browser's part
  // itself.
  env["FAKE_BROWSER_MODE"] = "record";
  env["FAKE_BROWSER_LOG"] = home.path() + "/browser.log";
  // The copy of env belongs to the thread, while the loop below goes on using the original through
  // operator[].
  auto run = std::async(std::launch::async, [env] { return runQuillo(env, {"login"}); });
  std::string address;
  // Waits up to 10 s for the log; until the browser has written to it, the read gives an empty
  // string. The 8 characters cut off are "started ".
  for (int i = 0; i < 200 && address.empty(); ++i) {
    std::string log = readAll(env["FAKE_BROWSER_LOG"]);
    if (log.starts_with("started "))
      address = log.substr(8, log.find('\n') - 8);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(address.empty());
  // Takes everything to the end of the address, which relies on "u" being its last parameter.
  std::string u = address.substr(address.find("&u=") + 3);
  std::string authURL;
  for (size_t i = 0; i < u.size(); ++i) {
    // Decodes a percent escape: "%3A" gives 58, a colon, and i moves over the two digits. An
    // escape cut short at the end is copied as it stands.
    if (u[i] == '%' && i + 2 < u.size()) {
      authURL += static_cast<char>(std::stoi(u.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      authURL += u[i] == '+' ? ' ' : u[i];
    }
  }
  json j = emu_.control("POST", "/_control/signin/confirm",
                        {{"email", "ann@example.com"}, {"authorizeUrl", authURL}});
  std::string loc = j.value("location", "");
  ASSERT_THAT(loc, StartsWith("http://127.0.0.1:"));
  std::string origin = loc.substr(0, loc.find('/', 7));
  httplib::Client c(origin);
  // The query taken from the redirect is already encoded; encoding it again could change the code
  // or the state that the command compares.
  c.set_url_encode(false);
  // Delivers the code to the listener of the waiting command, as a browser following the redirect
  // would.
  auto cb = c.Get(loc.substr(origin.size()).c_str());
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb->status, 200);
  // Must come after the callback, since the command ends only once it has received one.
  RunResult r = run.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nsigned in\n"));
  RunResult who = runQuillo(home.env(emu_), {"whoami"});
  EXPECT_THAT(who.out, StartsWith("Signed in as ann@example.com (quillo login).\n"));
}

}  // namespace
}  // namespace quillo::e2e
