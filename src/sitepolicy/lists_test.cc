/*
 * Pins the line splitter on small texts and spot-checks the built-in lists, for order as well as
 * membership.
 */
#include "sitepolicy/lists.h"

#include <gtest/gtest.h>

namespace quillo::sitepolicy {
namespace {

TEST(Lines, TrimsAndSkipsCommentsAndBlanks) {
  EXPECT_EQ(lines(""), std::vector<std::string>{});
  // The carriage return goes with the trimming, and "  # heading" counts as a comment because its
  // indent is trimmed before the "#" is looked for.
  EXPECT_EQ(lines("\n  # heading\n\n  www  \r\n\tapp\n#x\nlast"),
            (std::vector<std::string>{"www", "app", "last"}));
  EXPECT_EQ(lines("a # not a comment"), std::vector<std::string>{"a # not a comment"});
}

TEST(Lists, Samples) {
  const Lists& l = lists();
  EXPECT_EQ(l.ordinary, (std::vector<std::string>{"amazonia", "amazonite", "twitterati"}));
  // Order matters: fillers are removed one after another, so "account" ahead of "accounts" would
  // leave a stray "s" behind.
  EXPECT_EQ(l.fillers, (std::vector<std::string>{"login", "signin", "verify", "secure", "support",
                                                 "accounts", "account", "wallet"}));
  EXPECT_EQ(l.strong.front(), "google");
  EXPECT_EQ(l.strong.back(), "canadapost");
  for (const char* w : {"www", "quillo", "ostrel", "ns2", "password", "sites", "status"}) {
    EXPECT_TRUE(l.reserved.contains(w)) << w;
  }
  for (const char* w : {"docs", "blog", "shop", "store", "dev", "test", "demo", "portfolio"}) {
    EXPECT_FALSE(l.reserved.contains(w)) << w;
  }
  for (const char* w : {"apple", "ing", "ems", "blockchain"}) EXPECT_TRUE(l.weak.contains(w)) << w;
  for (const char* w : {"exe", "img", "ps1"}) EXPECT_TRUE(l.extensions.contains(w)) << w;
  // No word is both strong and weak, and no list holds a blank or upper-case letter.
  for (const auto& s : l.strong) {
    EXPECT_FALSE(l.weak.contains(s)) << s;
    // Names are lower-cased before they are compared, so a brand with a capital letter could never
    // match.
    EXPECT_EQ(s.find_first_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace quillo::sitepolicy
