// Text from the service reaches the terminal as data: an ESC sequence or a carriage return in a
// refusal or a listing is shown as a visible escape, never acted on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The cases share one emulator and one token. Each plants a canned answer for one path, runs the
// built program against it, and compares the whole of one output stream with the text a person
// should read, so a missing escape and an extra character both fail.
TEST(TerminalText, ControlCharactersFromTheServiceArriveHarmless) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo not built";
  Emulator emu;
  Home home;
  Env env = home.env(emu);
  env["QUILLO_TOKEN"] = emu.defaultKey();

  struct Case {
    const char* name;
    nlohmann::json fault;
    std::vector<std::string> args;
    int status;
    std::string shown;  // what the person reads instead, on the stream `onErr` names
    bool onErr;
  } cases[] = {
      {"a refusal that retitles the window and overwrites itself with a fake success",
       {{"path", "/v1/quillo/sites"},
        {"status", 403},
        {"body", nlohmann::json{{"error",
                                 {{"message", "Access denied\x1b]0;owned\x07\r\x1b[2KDeployed ok"},
                                  {"code", "QLX-\x1b[2J1"},
                                  {"reference", "ref\r9"}}}}
                     .dump()}},
       {"sites", "ls"},
       1,
       "Access denied\\x1b]0;owned\\x07\\r\\x1b[2KDeployed ok. Trying again won't help until that "
       "changes.\ncode QLX-\\x1b[2J1, reference ref\\r9\n",
       true},
      {"a site name and address in a listing",
       {{"path", "/v1/quillo/sites"},
        {"status", 200},
        {"body", nlohmann::json{{"sites",
                                 {{{"name", "docs\x1b[8m"},
                                   {"url", "http://docs.localhost/\rhttp://safe.example/"},
                                   {"liveDeployId",
                                    "d\xc2\x9b"
                                    "1"}}}}}
                     .dump()}},
       {"sites", "ls"},
       0,
       "docs\\x1b[8m\thttp://docs.localhost/\\rhttp://safe.example/\td\\u009b1\n",
       false},
      {"a domain's name and error in a listing",
       {{"path", "/v1/quillo/sites/docs/domains"},
        {"status", 200},
        {"body", nlohmann::json{{"domains",
                                 {{{"domain", "docs.example.com\x1b]8;;http://evil/\x07"},
                                   {"status", "STATUS_ERROR"},
                                   {"error", "no CNAME\rverified"}}}}}
                     .dump()}},
       {"domains", "ls", "--site", "docs"},
       0,
       "docs.example.com\\x1b]8;;http://evil/\\x07\terror\tno CNAME\\rverified\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two cases fault the same path, so the earlier answer has to go before the next one
    // is planted.
    emu.clearFaults();
    emu.fault(c.fault);
    RunResult r = runQuillo(env, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& shown = c.onErr ? r.err : r.out;
    EXPECT_EQ(shown, c.shown);
    // Both streams are searched, so a raw control byte on the stream this case doesn't compare is
    // caught too.
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("\x1b")));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("\r")));
  }
}

// The claims of a token are the token maker's words: whoami shows them harmless; with --json
// they stay as they are, escaped by JSON.
TEST(TerminalText, ClaimsOfATokenArriveHarmless) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo not built";
  Emulator emu;
  Home home;
  Env env = home.env(emu);
  const std::string claims = R"({"email":"ann@example.com\u001b]0;owned\u0007\rroot"})";
  env["QUILLO_TOKEN"] =
      base::base64URLEncode(R"({"alg":"none"})") + "." + base::base64URLEncode(claims) + ".sig";
  RunResult r = runQuillo(env, {"whoami"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Using QUILLO_TOKEN: ann@example.com\\x1b]0;owned\\x07\\rroot.\n");
  RunResult j = runQuillo(env, {"whoami", "--json"});
  EXPECT_EQ(j.status, 0) << j.err;
  // Parsing undoes JSON's own escaping, so equality here means the value is unaltered. Had the
  // terminal escapes been applied as well, the parsed text would hold literal backslashes.
  EXPECT_EQ(nlohmann::json::parse(j.out)["who"], "ann@example.com\x1b]0;owned\x07\rroot");
}

}  // namespace
}  // namespace quillo::e2e
