/*
 * Fixes the accepted spellings and the exact error texts of the small input checks. Access words
 * and policy values are tested apart, with "policy:Clients" in both sets to show that one function
 * refuses what the other accepts. The names go through the syntax alone first and then through
 * syntax and policy together, where the order of the two decides which error is seen.
 */
#include "config/checks.h"

#include <gtest/gtest.h>

#include "sitepolicy/name_policy.h"

namespace quillo::config {
namespace {

TEST(AccessMode, Words) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"public", "MODE_PUBLIC"},       {"PUBLIC", "MODE_PUBLIC"},
      {"signed-in", "MODE_SIGNED_IN"}, {"signed_in", "MODE_SIGNED_IN"},
      {"Signed_In", "MODE_SIGNED_IN"}, {"org", "MODE_MEMBERS"},
      {"members", "MODE_MEMBERS"},     {"only-me", "MODE_MEMBERS"},
      {"only_me", "MODE_MEMBERS"},     {"private", "MODE_MEMBERS"},
      {"emails", "MODE_EMAILS"},       {"EMAILS", "MODE_EMAILS"},
  };
  for (const auto& c : cases) {
    auto got = accessMode(c.in);
    // Ends the test on a refusal, since the next line reads the value.
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(AccessMode, UnknownWordsQuoteTheTextAsGiven) {
  struct Case {
    std::string in, want;
  };
  // Blanks are not trimmed, so " public" is unknown, and a space is not read as a dash the way "_"
  // is. The error shows the text before lower-casing, as "Everyone" proves.
  const Case cases[] = {
      {"", R"(unknown access "": use public, signed_in, org or emails)"},
      {"Everyone", R"(unknown access "Everyone": use public, signed_in, org or emails)"},
      {"policy:Clients",
       R"(unknown access "policy:Clients": use public, signed_in, org or emails)"},
      {" public", R"(unknown access " public": use public, signed_in, org or emails)"},
      {"email", R"(unknown access "email": use public, signed_in, org or emails)"},
      {"signed in\n", R"(unknown access "signed in\n": use public, signed_in, org or emails)"},
  };
  for (const auto& c : cases) {
    auto got = accessMode(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().text(), c.want);
  }
}

TEST(PolicyName, Table) {
  struct Case {
    std::string in;
    std::string name;
    bool ok;
  };
  // "policy:" and "policy" both give an empty name; only the flag tells a policy value without a
  // name from a text that is no policy value. The prefix must also be at the very start, so "
  // policy:x" is refused.
  const Case cases[] = {
      {"policy:clients", "clients", true},
      {"Policy: Clients ", "Clients", true},
      {"POLICY:\tx", "x", true},
      {"policy:", "", true},
      {"policy", "", false},
      {"polic:x", "", false},
      {" policy:x", "", false},
      {"public", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policyName(c.in), std::make_pair(c.name, c.ok)) << c.in;
  }
}

TEST(CheckName, Syntax) {
  // The longest name allowed; the table below has 41 bytes as the first length refused.
  const std::string forty(40, 'a');
  for (const std::string& good :
       {std::string("a"), std::string("0"), std::string("my-site"), std::string("a-b-c"),
        std::string("site2"), std::string("2site"), std::string("x1-y2-z3"), forty}) {
    EXPECT_TRUE(checkName(good).ok()) << good;
  }
  const std::string suffix =
      ": 1-40 characters, lowercase letters, digits and single dashes (like my-site)";
  struct Case {
    std::string in, quoted;
  };
  // The second column is the name as the message quotes it: a newline appears as an escape, while
  // the accented letter stays as it is.
  const Case cases[] = {
      {"", R"("")"},
      {"-a", R"("-a")"},
      {"a-", R"("a-")"},
      {"a--b", R"("a--b")"},
      {"-", R"("-")"},
      {"My-Site", R"("My-Site")"},
      {"my_site", R"("my_site")"},
      {"my site", R"("my site")"},
      {"my.site", R"("my.site")"},
      {"a/b", R"("a/b")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"a\n", R"("a\n")"},
      {std::string(41, 'a'), "\"" + std::string(41, 'a') + "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkName(c.in).text(), "bad site name " + c.quoted + suffix) << c.in;
  }
}

TEST(CheckNewName, SyntaxFirstThenPolicy) {
  EXPECT_TRUE(checkNewName("launch-notes").ok());
  EXPECT_TRUE(checkNewName("docs").ok());
  EXPECT_TRUE(checkNewName("a").ok());  // the minimum for new names is one character

  // A syntax error is returned as it is, even for a name the policy would refuse.
  EXPECT_EQ(checkNewName("PayPal").text(),
            "bad site name \"PayPal\": 1-40 characters, lowercase letters, digits and single "
            "dashes (like my-site)");

  // All of these pass the syntax check, so the refusal can come only from the policy.
  for (std::string name : {"sites", "api-login", "my-google-site", "chase"}) {
    Error err = checkNewName(name);
    EXPECT_EQ(err.text(), "\"" + name + "\": That name isn't available.") << name;
    EXPECT_TRUE(err.is(sitepolicy::errUnavailable())) << name;
    // The wrapped error carries the policy's sentence without the quoted name in front.
    const Error* inner = err.cause();
    ASSERT_NE(inner, nullptr);
    if (inner != nullptr) {
      EXPECT_EQ(inner->text(), sitepolicy::errUnavailable().text());
    }
  }
}

}  // namespace
}  // namespace quillo::config
