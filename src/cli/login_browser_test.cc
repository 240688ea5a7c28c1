/*
 * Tests the browser sign-in's helpers on their own and then loginBrowser as a whole. The handler
 * and slot cases call the handler directly, without a server or a thread, so each outcome is
 * settled before wait is called. The LoginBrowserRun cases bind a real loopback port but end
 * before any token exchange: one times out, the other cannot start its browser.
 */
#include "cli/login_browser.h"

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/urlesc.h"
#include "cli/cli.h"

namespace quillo::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(LoginBrowser, PkceAndRandomTexts) {
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(s256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  pkcePair p = pkce(), q = pkce();
  // 32 random bytes make 43 base64url characters; the 16 below make 22.
  EXPECT_EQ(p.verifier.size(), 43u);
  EXPECT_EQ(p.challenge, s256Challenge(p.verifier));
  EXPECT_NE(p.verifier, q.verifier);
  EXPECT_EQ(randString(16).size(), 22u);
}

TEST(LoginBrowser, HumanCodeUsesOnlyTheConsonants) {
  std::regex form("[BCDFGHJKLMNPQRSTVWXZ]{4}-[BCDFGHJKLMNPQRSTVWXZ]{4}");
  std::set<char> seen;
  // 300 codes draw 2400 letters, so the chance that one of the 20 never turns up is negligible.
  for (int i = 0; i < 300; ++i) {
    std::string code = humanCode();
    ASSERT_TRUE(std::regex_match(code, form)) << code;
    for (char c : code) seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 21u);  // all 20 letters and the dash turn up
}

TEST(LoginBrowser, ConfirmURL) {
  std::string authURL = "http://a/realms/q/protocol/openid-connect/auth?client_id=x&state=s";
  // Both trailing slashes go, the blank in the device name becomes +, and the nested address is
  // escaped whole.
  EXPECT_EQ(confirmURL("https://web.example//", authURL, "BCDF-GHJK", "my laptop"),
            "https://web.example/cli/authorize?code=BCDF-GHJK&device=my+laptop&u=" +
                base::queryEscape(authURL));
  EXPECT_EQ(confirmURL("http://w", "u", "C", ""), "http://w/cli/authorize?code=C&device=&u=u");
}

TEST(LoginBrowser, CallbackHandler) {
  struct Case {
    const char* name;
    std::string path;
    std::map<std::string, std::string> query;
    int status;
    // Whether the slot must hold a pair afterwards; pair is compared only then.
    bool filled;
    callbackPair pair;
  };
  const std::string good = "expected-state";
  const Case cases[] = {
      {"other path", "/", {{"state", good}, {"code", "c"}}, 404, false, {}},
      {"wrong state", "/callback", {{"state", "nope"}, {"code", "c"}}, 400, false, {}},
      {"missing state", "/callback", {{"code", "c"}}, 400, false, {}},
      {"state differs in case",
       "/callback",
       {{"state", "EXPECTED-STATE"}, {"code", "c"}},
       400,
       false,
       {}},
      {"error with description",
       "/callback",
       {{"state", good}, {"error", "access_denied"}, {"error_description", "<b>Denied</b>"}},
       400,
       true,
       {"", "<b>Denied</b>"}},
      {"error without description",
       "/callback",
       {{"state", good}, {"error", "access_denied"}, {"error_description", ""}},
       400,
       true,
       {"", "access_denied"}},
      {"no code",
       "/callback",
       {{"state", good}},
       400,
       true,
       {"", "no code in the sign-in response"}},
      {"code",
       "/callback",
       {{"state", good}, {"code", "<script>c</script>"}},
       200,
       true,
       {"<script>c</script>", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resultSlot slot;
    callbackAnswer a = callbackHandler(good, slot)(c.path, c.query);
    EXPECT_EQ(a.status, c.status);
    // The 404 answer is plain text and has neither page's wording.
    if (c.status != 404) {
      EXPECT_EQ(a.contentType, "text/html; charset=utf-8");
      EXPECT_THAT(a.body,
                  HasSubstr(c.status == 200 ? "<p>You're signed in. You can close this tab.</p>"
                                            : "<p>Sign-in did not finish. You can close this tab "
                                              "and try again.</p>"));
      EXPECT_THAT(a.body, HasSubstr("<title>quillo</title>"));
      for (const auto& [k, v] : c.query) {
        // Short values such as "c" occur in the page's own text, so only those over eight
        // characters can show that request text was left out.
        if (v.size() > 8) {
          EXPECT_THAT(a.body, Not(HasSubstr(v)));
        }
      }
    }
    // The handler has already run, so a filled slot answers at once; the short limit only bounds
    // the cases that leave it empty.
    auto got = slot.wait(std::chrono::milliseconds(1));
    ASSERT_EQ(got.has_value(), c.filled);
    if (got) {
      EXPECT_EQ(got->code, c.pair.code);
      EXPECT_EQ(got->error, c.pair.error);
    }
  }
}

TEST(LoginBrowser, SlotKeepsTheFirstPairAndNeverWaits) {
  resultSlot slot;
  auto handle = callbackHandler("s", slot);
  EXPECT_EQ(handle("/callback", {{"state", "s"}, {"code", "first"}}).status, 200);
  // A later callback still gets its page but changes nothing.
  EXPECT_EQ(handle("/callback", {{"state", "s"}, {"code", "second"}}).status, 200);
  // An error with the right state is dropped as well, since the first call filled the slot.
  EXPECT_EQ(handle("/callback", {{"state", "s"}, {"error", "x"}}).status, 400);
  auto got = slot.wait(std::chrono::milliseconds(1));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->code, "first");
}

class LoginBrowserRun : public ::testing::Test {
 protected:
  // out and errw share one stream, so the checks on out_ see both. web ends in a slash, which
  // confirmURL must drop, while auth has none because the endpoint path is appended as it stands.
  void SetUp() override {
    c_.auth = "http://127.0.0.1:9/auth";
    c_.web = "http://127.0.0.1:9/";
    c_.out = &out_;
    c_.errw = &out_;
  }
  cli c_;
  std::ostringstream out_;
};

TEST_F(LoginBrowserRun, TimesOutWithTheWaitingTime) {
  c_.env.browser = "true";  // starts fine and never calls back
  auto [done, err] = loginBrowser(c_, std::chrono::milliseconds(300));
  EXPECT_TRUE(done);
  EXPECT_EQ(err.text(),
            "sign-in cancelled: not confirmed in the browser (timed out after 300ms); run `quillo "
            "login` to try again");
  std::smatch m;
  std::string printed = out_.str();
  // The back-reference requires the code in the address to equal the one printed for the user. m
  // points into printed, so that string must stay alive and unchanged while m is used.
  ASSERT_TRUE(std::regex_match(
      printed, m,
      std::regex(
          "Confirm the code ([A-Z]{4}-[A-Z]{4}) in your browser\\.\nIf it does not open, "
          "go to:\nhttp://127\\.0\\.0\\.1:9/cli/authorize\\?code=\\1&device=[^&]*&u=(.*)\n")))
      << printed;
  // u holds a whole address encoded inside the query, so it is decoded once here before its own
  // query is parsed.
  auto u = base::percentDecode(m[2].str(), true);
  ASSERT_TRUE(u.has_value());
  ASSERT_THAT(*u, ::testing::StartsWith("http://127.0.0.1:9/auth/protocol/openid-connect/auth?"));
  auto q = base::parseQuery(u->substr(u->find('?') + 1));
  EXPECT_EQ(q["client_id"], "quillo-cli");
  EXPECT_EQ(q["code_challenge_method"], "S256");
  EXPECT_EQ(q["code_challenge"].size(), 43u);
  EXPECT_EQ(q["response_type"], "code");
  EXPECT_EQ(q["scope"], "openid offline_access");
  EXPECT_EQ(q["state"].size(), 22u);
  EXPECT_TRUE(
      std::regex_match(q["redirect_uri"], std::regex("http://127\\.0\\.0\\.1:[0-9]+/callback")));
}

TEST_F(LoginBrowserRun, BrowserThatCannotStartIsNotDone) {
  c_.env.browser = "/nonexistent/browser";
  auto [done, err] = loginBrowser(c_, std::chrono::milliseconds(300));
  // Not done with no error is the signal for the device sign-in, and empty output shows that no
  // code was printed before the fallback.
  EXPECT_FALSE(done);
  EXPECT_TRUE(err.ok());
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace quillo::cli
