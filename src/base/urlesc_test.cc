/*
 * Fixes the exact output of each escaper and decoder with tables, then checks that decoding undoes
 * both escapes. The expected strings matter byte for byte, down to upper-case hex digits and the
 * order of form fields.
 */
#include "base/urlesc.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

TEST(PathEscape, OneSegment) {
  struct Case {
    std::string in, want;
  };
  // Only a segment that is exactly one or two dots has them escaped; three dots or a leading dot
  // pass unchanged. The last row gives its length because the text starts with a zero byte, which
  // would otherwise end it at once.
  const Case cases[] = {
      {"", ""},
      {"my-site_1.x~", "my-site_1.x~"},
      {"a/b", "a%2Fb"},
      {"../admin", "..%2Fadmin"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {".well-known", ".well-known"},
      {"two words", "two%20words"},
      {"$&+,:;=@", "$&+,:;=@"},
      {"q?x#y%z", "q%3Fx%23y%25z"},
      {"/app1", "%2Fapp1"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"back\\slash\"", "back%5Cslash%22"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathEscape(c.in), c.want) << c.in;
}

TEST(QueryEscape, FormValue) {
  struct Case {
    std::string in, want;
  };
  // A literal plus must become %2B, since a bare one reads back as a blank.
  const Case cases[] = {
      {"", ""},
      {"abc-._~XYZ09", "abc-._~XYZ09"},
      {"a b", "a+b"},
      {"a&b=c", "a%26b%3Dc"},
      {"1+1", "1%2B1"},
      {"http://127.0.0.1:8080/cb?x=1", "http%3A%2F%2F127.0.0.1%3A8080%2Fcb%3Fx%3D1"},
      {"caf\xc3\xa9", "caf%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(queryEscape(c.in), c.want) << c.in;
}

TEST(FormEncode, SortedAndEscaped) {
  EXPECT_EQ(formEncode({}), "");
  EXPECT_EQ(formEncode({{"grant_type", "refresh_token"},
                        {"client_id", "quillo-cli"},
                        {"refresh_token", "a+b/c="},
                        {"scope", "openid offline_access"}}),
            "client_id=quillo-cli&grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3D"
            "&scope=openid+offline_access");
  // Pairs follow the map's order of raw keys, so "e" precedes "k&" although it is listed second.
  // An empty value keeps its "=".
  EXPECT_EQ(formEncode({{"k&", "v"}, {"e", ""}}), "e=&k%26=v");
}

TEST(PercentDecode, Table) {
  struct Case {
    std::string in;
    bool plus;
    std::optional<std::string> want;
  };
  // Hex digits of either case are read. "%4g" has a good first digit, so it shows that the second
  // is checked too.
  const Case cases[] = {
      {"", false, ""},
      {"a%20b", false, "a b"},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%2f%2F", false, "//"},
      {"%C3%A9", false, "\xc3\xa9"},
      {"%00", false, std::string(1, '\0')},
      {"%", false, std::nullopt},
      {"ab%4", false, std::nullopt},
      {"%zz", false, std::nullopt},
      {"%4g", true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in, c.plus), c.want) << c.in;
}

// Each escape needs its matching flag. pathEscape keeps "+" as it is, so decoding its output with
// the flag set would turn "f+g" into "f g".
TEST(PercentDecode, InvertsBothEscapes) {
  const std::string raw = "a b/c?d&e=f+g%h~\xc3\xa9";
  EXPECT_EQ(percentDecode(pathEscape(raw), false), raw);
  EXPECT_EQ(percentDecode(queryEscape(raw), true), raw);
}

TEST(ParseQuery, FirstValuePerKey) {
  using M = std::map<std::string, std::string>;
  EXPECT_EQ(parseQuery(""), M{});
  EXPECT_EQ(parseQuery("code=abc%2F1&state=x+y"), (M{{"code", "abc/1"}, {"state", "x y"}}));
  EXPECT_EQ(parseQuery("a=1&a=2&b"), (M{{"a", "1"}, {"b", ""}}));
  // Empty pieces between separators are skipped, so no entry with an empty key appears.
  EXPECT_EQ(parseQuery("&&x=1&"), (M{{"x", "1"}}));
  EXPECT_EQ(parseQuery("bad=%zz&ok=1"), (M{{"ok", "1"}}));
  EXPECT_EQ(parseQuery("e=a=b"), (M{{"e", "a=b"}}));
  EXPECT_EQ(parseQuery("error=access_denied&error_description=User+said+no"),
            (M{{"error", "access_denied"}, {"error_description", "User said no"}}));
}

}  // namespace
}  // namespace quillo::base
