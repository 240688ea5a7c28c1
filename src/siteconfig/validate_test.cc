// Each rule of the serving-settings check, with its message and path, at and just past its
// limits.
#include <gtest/gtest.h>

#include <string>

#include "siteconfig/settings.h"
#include "siteconfig/validate.h"

namespace quillo::siteconfig {
namespace {

// Builds a JSON array of `n` copies of `item`, so that a list can be made exactly as long as its
// limit or one longer; `list(2, "x")` gives "[x,x]".
std::string list(int n, const std::string& item) {
  std::string out = "[";
  // The comma goes in front of each item but the first, which leaves no trailing comma for the
  // JSON reader to meet.
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

// Takes settings from JSON text to the error text of the check, where an empty string stands for
// success.
std::string validate(const std::string& json) {
  auto s = readInput(json);
  // The "read: " prefix keeps a failed parse apart from a failed rule, and makes a mistyped case
  // fail even where the expected text is empty.
  if (!s) return "read: " + s.error().text();
  return Validate(*s).text();
}

// Runs whole records through reading and checking, so the expected texts include the field's
// position as well as the rule's own message. Cases for list lengths come in pairs, one at the
// limit and one just past it.
TEST(Validate, Rules) {
  // These three fragments are valid entries by themselves, so when they are repeated only the
  // length of the list can make a case fail.
  const std::string redirect = R"({"from":"/a","to":"/b","status":301})";
  const std::string header = R"({"for":"/*","set":{"X-Frame-Options":"DENY"}})";
  const std::string cache = R"({"for":"/*","maxAge":60})";
  std::string tenHeaders = "{";
  // The names run from X-H0 to X-H9 and must differ, since the set is a map and equal names would
  // not count as separate headers.
  for (int i = 0; i < 10; ++i)
    tenHeaders += (i ? "," : "") + ("\"X-H" + std::to_string(i) + "\":\"v\"");
  // Copies the text while its brace is still open, adds an eleventh name and closes it. Closing
  // `tenHeaders` has to wait until after this, or the extra name would land behind the brace.
  std::string elevenHeaders = tenHeaders + ",\"X-H10\":\"v\"}";
  tenHeaders += "}";
  struct Case {
    // `settings` is the JSON input and `want` the complete error text; an empty `want` means the
    // record must be accepted.
    std::string settings, want;
  } cases[] = {
      {"{}", ""},
      {wireJSON(defaultSettings()), ""},
      // index
      {R"({"index":)" + list(10, R"("a.html")") + "}", ""},
      {R"({"index":)" + list(11, R"("a.html")") + "}", "index: at most 10 files"},
      {R"({"index":["index.html","a/b.html"]})",
       R"(index[1]: "a/b.html" must be a plain file name)"},
      {R"({"index":[""]})", R"(index[0]: "" must be a plain file name)"},
      {R"({"index":["a\\b"]})", R"(index[0]: "a\\b" must be a plain file name)"},
      {R"({"index":[".."]})", R"(index[0]: ".." must be a plain file name)"},
      // trailingSlash
      {R"({"trailingSlash":3})", ""},
      {R"({"trailingSlash":7})", "trailingSlash: unknown value 7"},
      // notFound
      {R"({"notFound":"errors/404.html"})", ""},
      {R"({"notFound":"/404.html"})",
       R"(notFound: "/404.html" must be a file path inside the site, without a leading slash)"},
      {R"({"notFound":"../404.html"})",
       R"(notFound: "../404.html" must be a file path inside the site, without a leading slash)"},
      {R"({"notFound":"a..b.html"})",
       R"(notFound: "a..b.html" must be a file path inside the site, without a leading slash)"},
      // redirects
      {R"({"redirects":)" + list(100, redirect) + "}", ""},
      {R"({"redirects":)" + list(101, redirect) + "}", "redirects: at most 100"},
      {R"({"redirects":[{"from":"old","to":"/b","status":301}]})",
       R"(redirects[0].from: "old" must start with /)"},
      {R"({"redirects":[{"from":"/a","to":"/b"}]})",
       "redirects[0].status: 0 must be 200 (rewrite), 301, 302, 307 or 308"},
      {R"({"redirects":[)" + redirect + R"(,{"from":"/a","to":"/b","status":303}]})",
       "redirects[1].status: 303 must be 200 (rewrite), 301, 302, 307 or 308"},
      {R"({"redirects":[{"from":"/*","to":"/app/index.html","status":200}]})", ""},
      {R"({"redirects":[{"from":"/*","to":"/app/","status":200}]})",
       R"(redirects[0].to: "/app/" must be a path to a file on this site for a rewrite (status 200))"},
      {R"({"redirects":[{"from":"/*","to":"https://x.org/a","status":200}]})",
       R"(redirects[0].to: "https://x.org/a" must be a path to a file on this site for a rewrite (status 200))"},
      {R"({"redirects":[{"from":"/a","to":"https://other.example/x","status":301}]})", ""},
      {R"({"redirects":[{"from":"/a","to":"HTTPS://other.example","status":308}]})", ""},
      {R"({"redirects":[{"from":"/a","to":"http://other.example/x","status":301}]})",
       R"(redirects[0].to: "http://other.example/x" must be a same-site path or an https:// URL)"},
      {R"({"redirects":[{"from":"/a","to":"https:///x","status":301}]})",
       R"(redirects[0].to: "https:///x" must be a same-site path or an https:// URL)"},
      {R"({"redirects":[{"from":"/a","to":"//evil.example/x","status":302}]})",
       R"(redirects[0].to: "//evil.example/x": not a same-site path)"},
      {R"({"redirects":[{"from":"/a","to":"/b\r\nSet-Cookie: x","status":302}]})",
       R"(redirects[0].to: "/b\r\nSet-Cookie: x": bad characters)"},
      {R"({"redirects":[{"from":"/a","to":"https://x.org/\r\nA: b","status":302}]})",
       R"(redirects[0].to: "https://x.org/\r\nA: b" must be a same-site path or an https:// URL)"},
      // headers
      {R"({"headers":)" + list(50, header) + "}", ""},
      {R"({"headers":)" + list(51, header) + "}", "headers: at most 50 rules"},
      {R"({"headers":[{"for":"/*","set":{}}]})", "headers[0].set: 1 to 10 headers"},
      {R"({"headers":[{"for":"/*","set":)" + tenHeaders + "}]}", ""},
      {R"({"headers":[{"for":"/*","set":)" + elevenHeaders + "}]}",
       "headers[0].set: 1 to 10 headers"},
      {R"({"headers":[{"for":"*","set":{"A":"b"}}]})", R"(headers[0].for: "*" must start with /)"},
      {R"({"headers":[{"for":"/*","set":{"Cache-Control":")" + std::string(1024, 'v') + "\"}}]}",
       ""},
      {R"({"headers":[{"for":"/*","set":{"Cache-Control":")" + std::string(1025, 'v') + "\"}}]}",
       "headers[0].set[Cache-Control]: value over 1024 bytes or has a line break"},
      {R"({"headers":[{"for":"/*","set":{"Link":"a\nb"}}]})",
       "headers[0].set[Link]: value over 1024 bytes or has a line break"},
      {R"({"headers":[)" + header + R"(,{"for":"/*","set":{"ETag":"x"}}]})",
       R"(headers[1].set: header "ETag" cannot be set)"},
      // cache
      {R"({"cache":)" + list(20, cache) + "}", ""},
      {R"({"cache":)" + list(21, cache) + "}", "cache: at most 20 rules"},
      {R"({"cache":[{"for":"/blog*","maxAge":1}]})",
       R"(cache[0].for: "/blog*": * is allowed only as a trailing /*)"},
      {R"({"cache":[{"for":"/*","maxAge":"31536000","immutable":true}]})", ""},
      {R"({"cache":[{"for":"/*","maxAge":31536001}]})",
       "cache[0].maxAge: 31536001 must be 0 to 31536000 seconds"},
      {R"({"cache":[{"for":"/*","max_age":-1}]})",
       "cache[0].maxAge: -1 must be 0 to 31536000 seconds"},
  };
  // The input is printed on failure to tell the cases apart, cut to 200 bytes because the list
  // cases run to thousands.
  for (const auto& c : cases) EXPECT_EQ(validate(c.settings), c.want) << c.settings.substr(0, 200);
}

// Sets the field directly instead of going through JSON, so that the encoded size can be steered
// to the exact byte.
TEST(Validate, EncodedSizeLimitCountsTheBinaryEncoding) {
  // notFound is field 6: one tag byte, a three-byte length, then the text.
  SiteSettings s;
  // 1 tag byte + 3 length bytes + 65532 bytes of text = 65536, the largest size allowed. The
  // length takes three bytes because a varint of two ends at 16383.
  s.set_not_found(std::string(65532, 'a'));
  // Confirms the sum before the limit is tried; if the encoding had another size, the checks below
  // would not be testing the boundary, so the test stops here.
  ASSERT_EQ(s.ByteSizeLong(), 65536u);
  EXPECT_TRUE(Validate(s).ok());
  // One more letter leaves the length field at three bytes, so the total grows by exactly one to
  // 65537.
  s.set_not_found(std::string(65533, 'a'));
  EXPECT_EQ(Validate(s).text(), "settings: 65537 bytes, the limit is 65536");
  // The literal selects the pointer overload, where having no record counts as success.
  EXPECT_TRUE(Validate(nullptr).ok());
}

// Calls `source` directly, so the expected texts carry no field position in front. Accepted paths
// come first, then one group for each of its three messages: the leading slash, the place of the
// star, and pattern characters or spaces.
TEST(Validate, PathRule) {
  struct Case {
    // As a C string, a path in this table ends at its first NUL, so that character can't be tried
    // from here.
    const char* path;
    const char* want;
  } cases[] = {
      {"/", ""},
      {"/*", ""},
      {"/blog/*", ""},
      {"/docs/index.html", ""},
      {"", R"("" must start with /)"},
      {"docs", R"("docs" must start with /)"},
      {"/docs/**", R"("/docs/**": * is allowed only as a trailing /*)"},
      {"/blog*", R"("/blog*": * is allowed only as a trailing /*)"},
      {"/a?b", R"("/a?b": only an exact path or a prefix/* is allowed (no patterns))"},
      {"/a*b/*", R"("/a*b/*": only an exact path or a prefix/* is allowed (no patterns))"},
      {"/a b", R"("/a b": only an exact path or a prefix/* is allowed (no patterns))"},
      {"/(x)", "\"/(x)\": only an exact path or a prefix/* is allowed (no patterns)"},
      {"/a$", R"("/a$": only an exact path or a prefix/* is allowed (no patterns))"},
  };
  for (const auto& c : cases) EXPECT_EQ(source(c.path).text(), c.want) << c.path;
}

// Calls `headerName` directly. The reserved names appear in mixed and upper case to show that case
// doesn't matter, while each message must repeat the spelling that was passed in.
TEST(Validate, HeaderNameRule) {
  struct Case {
    const char* name;
    // An empty text again means that the name may be set.
    const char* want;
  } cases[] = {
      {"Cache-Control", ""},
      {"X-Frame-Options", ""},
      {"", "empty header name"},
      {"X_Custom", R"(header "X_Custom": letters, digits and dashes only)"},
      {"X Custom", R"(header "X Custom": letters, digits and dashes only)"},
      {"ETag", R"(header "ETag" cannot be set)"},
      {"Set-Cookie", R"(header "Set-Cookie" cannot be set)"},
      {"STRICT-TRANSPORT-SECURITY", R"(header "STRICT-TRANSPORT-SECURITY" cannot be set)"},
      {"Vary", R"(header "Vary" cannot be set)"},
      {"X-Quillo-Debug", R"(header "X-Quillo-Debug" cannot be set)"},
      {"X-Quillo", ""},
  };
  // The name is printed on failure because an accepted name has an empty text, which would not
  // show which row went wrong.
  for (const auto& c : cases) EXPECT_EQ(headerName(c.name).text(), c.want) << c.name;
}

}  // namespace
}  // namespace quillo::siteconfig
