#include "config/fold.h"

#include <gtest/gtest.h>

namespace quillo::config {
namespace {

TEST(EqualFold, FullCaseFolding) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {
      {"Clients", "clients", true},
      {"CLIENTS", "Clients", true},
      {"STRASSE", "straße", true},       // ß folds to ss
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},      // final sigma
      {"ǅemal", "ǆEMAL", true},          // title-case digraph
      {"\u212Aelvin", "kelvin", true},  // KELVIN SIGN
      {"Clients", "Client", false},
      {"Clients", "Clients ", false},
      {"\xff", "\xff", true},
      {"\xff", "\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(LowerText, UnicodeLetters) {
  EXPECT_EQ(lowerText("BÜCHER.Example.DE"), "bücher.example.de");
  EXPECT_EQ(lowerText("Plain-ASCII.com"), "plain-ascii.com");
  EXPECT_EQ(lowerText("\xff" "ABC"), "\xff" "abc");  // not UTF-8: ASCII letters only
}

}  // namespace
}  // namespace quillo::config
