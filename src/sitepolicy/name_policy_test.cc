/*
 * Runs the name check over tables of refused and allowed names, then checks the length rule and
 * the exact error sentences. The tables pass a minimum of 1, so that short names reach the list
 * rules instead of stopping at the length check.
 */
#include "sitepolicy/name_policy.h"

#include <gtest/gtest.h>

namespace quillo::sitepolicy {
namespace {

TEST(CheckNameMin, Refused) {
  // Each group reaches a different rule. "n-s1" is reserved once its dash is gone,
  // "walletaccounts" has nothing left after its fillers, and the names that pair an ordinary word
  // with a brand show that only the ordinary word is excused.
  for (std::string name :
       {// reserved, as written or once dashes are gone
        "sites", "quillo", "www", "api", "support", "n-s1", "ad-min", "s-i-t-e-s",
        // filler removed: reserved, weak brand, or nothing left
        "api-login", "login-wallet", "secure-login", "accounts", "apisupport", "wallet",
        "chase-secure", "verify-apple", "zoom-login", "walletaccounts",
        // weak brands alone, also with a dash inside
        "chase", "up-s", "ups", "ems", "zoom",
        // strong brands anywhere
        "my-google-site", "paypal2", "amazon-tours", "g-o-o-g-l-e", "xgithubx", "office365",
        "paypal-amazonia", "twitter", "twitteratis-twitter",
        // case and white space are folded first
        "  Sites ", "PayPal", "CHASE"}) {
    Error err = CheckNameMin(name, 1);
    EXPECT_TRUE(err.is(errUnavailable())) << '"' << name << "\": " << err.text();
  }
}

TEST(CheckNameMin, Allowed) {
  // These sit just outside the rules. "mysite-support" loses its filler but "mysite" is on no
  // list, "statuses" merely starts with a reserved word, and a weak brand joined to a word that is
  // no filler is allowed.
  for (std::string name : {"docs",
                           "blog",
                           "shop",
                           "my-site",
                           "launch-notes",
                           "chase-bank",
                           "my-zoom-notes",
                           "amazonia-tours",
                           "amazonite",
                           "twitterati",
                           "mysite-support",
                           "support-desk-x",
                           "applepie",
                           "wiseowl",
                           "a",
                           "x1",
                           "pop-art",
                           "status-page",
                           "statuses",
                           "help-me"}) {
    Error err = CheckNameMin(name, 1);
    EXPECT_TRUE(err.ok()) << '"' << name << "\": " << err.text();
  }
}

TEST(CheckNameMin, MinimumLength) {
  EXPECT_TRUE(CheckNameMin("abc", 4).is(errTooShort()));
  EXPECT_TRUE(CheckNameMin("  abc  ", 4).is(errTooShort()));  // trimmed first
  EXPECT_TRUE(CheckNameMin("abcd", 4).ok());
  // One is the smallest minimum that refuses an empty name; with 0 the length check could not
  // fail.
  EXPECT_TRUE(CheckNameMin("", 1).is(errTooShort()));
  // Too short wins over reserved.
  EXPECT_TRUE(CheckNameMin("api", 4).is(errTooShort()));
}

TEST(CheckNameMin, ErrorTexts) {
  EXPECT_EQ(errTooShort().text(), "Site names need at least 4 characters.");
  EXPECT_EQ(errTooShort().kind(), ErrorKind::plain);
  EXPECT_EQ(errUnavailable().text(), "That name isn't available.");
  EXPECT_EQ(errUnavailable().kind(), ErrorKind::plain);
  EXPECT_EQ(CheckNameMin("paypal", 1).text(), "That name isn't available.");
}

}  // namespace
}  // namespace quillo::sitepolicy
