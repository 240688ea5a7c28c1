/*
 * Pins the exact wording users see, from the service's answer to the printed line. The first tests
 * send whole answers through newHTTPError, so parsing, the choice of sentence and the status table
 * are checked together; humanText and what then get their edge cases directly. The last test
 * builds errors by hand and compares the bytes report writes. The texts are compared in full, so a
 * change of wording in errors.cc has to be made here too.
 */
#include "cli/errors.h"

#include <sstream>

#include <gtest/gtest.h>

namespace quillo::cli {
namespace {

TEST(NewHTTPError, Sentences) {
  // The first four members are the request and its answer; `msg` and `detail` are what
  // newHTTPError and Detail must give. An empty `detail` means that the answer brought neither
  // code nor reference.
  struct Case {
    std::string method, path;
    int status;
    std::string body;
    std::string msg, detail;
  } cases[] = {
      // A plain sentence without a full stop, with code and reference.
      {"POST", "/v1/quillo/sites", 409,
       R"({"error":{"code":"QLX-NAME-TAKEN","message":"That name is taken","reference":"AB12-CD34"}})",
       "That name is taken. Trying again won't help until that changes.",
       "code QLX-NAME-TAKEN, reference AB12-CD34"},
      // A full stop gets only one blank; 429 says it is safe.
      {"GET", "/v1/quillo/sites", 429, R"({"error":{"message":"Slow down please."}})",
       "Slow down please. It is safe to try again.", ""},
      // Flat form with a numeric code and a lower-case message: the tables speak.
      {"GET", "/v1/quillo/sites/x/deploys/y:activate", 404,
       R"({"code":5,"message":"not found","reference":"RRRR-1111"})",
       "Couldn't make that deploy live: that site or item wasn't found. Check the name. Trying "
       "again won't help.",
       "reference RRRR-1111"},
      // Flat form with a text code.
      {"GET", "/v1/quillo/sites", 403, R"({"code":"QLX-1","message":"x"})",
       "Couldn't list your sites: you don't have permission. Ask the site's owner for access. "
       "Trying again won't help.",
       "code QLX-1"},
      // HTML from a proxy on a path no rule names.
      {"GET", "/v1/other", 502, "<html><body>Bad gateway</body></html>",
       "The request failed: quillo had a problem on our side. It is safe to try again; if it "
       "keeps failing, send us the reference below.",
       ""},
      // From 500 up a plain sentence is not shown.
      {"POST", "/v1/quillo/sites/a/deploys/b:finish", 500,
       R"({"error":{"message":"Something broke here"}})",
       "Couldn't publish the deploy: quillo had a problem on our side. It is safe to try again; "
       "if it keeps failing, send us the reference below.",
       ""},
      // Word-for-word refusals win over everything else.
      {"POST", "/v1/quillo/sites/a/access", 403,
       R"j({"error":{"message":"Denied. Verify your email to make a site public. (policy)"}})j",
       "Verify your email to make a site public.", ""},
      {"POST", "/v1/quillo/sites/a/deploys:plan", 400,
       R"({"message":"Your quillo CLI is too old: update it."})",
       "Your quillo CLI is too old: update it.", ""},
      {"GET", "/v1/quillo/sites", 401, "",
       "You're not signed in. Run: quillo login. Trying again "
       "won't help until you do.",
       ""},
      {"POST", "/v1/quillo/sites/a/deploys", 402, "{}",
       "Couldn't start the deploy: it is over your plan's size or storage limit. Free up space or "
       "upgrade; trying again won't help.",
       ""},
      {"GET", "/v1/quillo/sites/a/domains", 418, "",
       "Couldn't change the site's domains: the server refused it (418). Trying again won't help.",
       ""},
      // A message containing "rpc error" is never shown.
      {"GET", "/v1/quillo/sites/a/settings", 400,
       R"({"message":"Bad rpc error: code = InvalidArgument"})",
       "Couldn't change the site's settings: the server refused it (400). Trying again won't help.",
       ""},
  };
  for (const auto& c : cases) {
    HttpError e = newHTTPError(c.method, c.path, c.status, c.body, WithBody::no);
    // The body is printed on failure because the cases have no names.
    EXPECT_EQ(e.msg, c.msg) << c.body;
    EXPECT_EQ(e.Detail(), c.detail) << c.body;
    EXPECT_EQ(e.code, c.status);
  }
}

TEST(NewHTTPError, VerboseAppendsTheRawAnswer) {
  // The blanks before the HTML and the newline after it must be gone both in `raw` and in the
  // appended text, since both come from the trimmed body.
  HttpError e = newHTTPError("GET", "/v1/other", 502, "  <html>x</html>\n", WithBody::yes);
  EXPECT_EQ(e.msg,
            "The request failed: quillo had a problem on our side. It is safe to try again; if it "
            "keeps failing, send us the reference below.\n<html>x</html>");
  EXPECT_EQ(e.raw, "<html>x</html>");
}

TEST(HumanText, Limits) {
  EXPECT_TRUE(humanText("A sentence"));
  EXPECT_FALSE(humanText("Sentence"));  // no white space
  EXPECT_FALSE(humanText("a sentence"));
  // Everything else about this text would pass; the braces alone refuse it.
  EXPECT_FALSE(humanText("A {json} thing"));
  // The newline serves as the one white space the pattern asks for. With two newlines, one would
  // have to match a class that excludes it.
  EXPECT_TRUE(humanText("Two\nlines"));
  EXPECT_FALSE(humanText("Three\nlines\nhere"));
  // 2 + 299 = 301 bytes, one over the limit; the cut to 300 below sits exactly on it and passes.
  std::string longer = "A " + std::string(299, 'x');
  EXPECT_FALSE(humanText(longer));  // 301 bytes
  EXPECT_TRUE(humanText(longer.substr(0, 300)));
}

TEST(What, Rules) {
  EXPECT_EQ(what("GET", "/v1/quillo/sites/a/domains"), "Couldn't change the site's domains");
  // "/access-" counts anywhere in the path, not only at its end.
  EXPECT_EQ(what("GET", "/v1/quillo/access-policies"), "Couldn't change who can open the site");
  // The rule for "/deploys" asks for POST as well, so a GET falls through to the general sentence,
  // while the same path with POST below is named.
  EXPECT_EQ(what("GET", "/v1/quillo/sites/a/deploys"), "The request failed");
  EXPECT_EQ(what("POST", "/v1/quillo/sites/a/deploys"), "Couldn't start the deploy");
}

// Covers the three ways report prints: a refusal, a plain sentence, and anything else behind
// "quillo: ". A wrapped refusal still prints as a refusal, but a wrapped plain error loses its
// plain kind and gets the prefix.
TEST(Report, Forms) {
  HttpError h;
  h.msg = "Sentence.";
  // Only the code is set, so the support line has no reference part. With colour on, the dim codes
  // must enclose just that line.
  h.errCode = "QLX-1";
  struct Case {
    Error err;
    bool color;
    std::string want;
  } cases[] = {
      {Error::http(h), true, "Sentence.\n\x1b[2mcode QLX-1\x1b[0m\n"},
      {Error::http(h), false, "Sentence.\ncode QLX-1\n"},
      {Error::wrap("outer words", Error::http(h)), false, "Sentence.\ncode QLX-1\n"},
      {Error::plain("You're not signed in."), true, "You're not signed in.\n"},
      {Error::wrap("x: plain", Error::plain("plain")), false, "quillo: x: plain\n"},
      {Error::usage("usage: quillo mcp"), false, "quillo: usage: quillo mcp\n"},
      // The service's words never reach the terminal as controls; line breaks of a multi-line
      // text stay.
      {Error::http(HttpError{403, "No.\r\x1b[2KDeployed.\nraw body", "Q\x1b]0;t\x07", "", ""}),
       false, "No.\\r\\x1b[2KDeployed.\nraw body\ncode Q\\x1b]0;t\\x07\n"},
      {Error::other("upload pack: 500 Oops\x1b[8m"), false,
       "quillo: upload pack: 500 Oops\\x1b[8m\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    // A string stream stands in for the terminal, so escaped controls can be compared byte by
    // byte: a raw "\r" must come out as a backslash and an "r".
    report(out, c.err, c.color);
    EXPECT_EQ(out.str(), c.want);
  }
}

}  // namespace
}  // namespace quillo::cli
