/*
 * Checks equalFold on pairs that simple lowercasing would miss, on near misses and on invalid
 * UTF-8.
 */
#include "config/fold.h"

#include <gtest/gtest.h>

namespace quillo::config {
namespace {

TEST(EqualFold, FullCaseFolding) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  // "Clients " with a trailing space must differ, since nothing is trimmed. In the "\xff" rows the
  // equal bytes match by plain comparison, and the unequal ones are refused before any folding.
  const Case cases[] = {
      {"Clients", "clients", true},    {"CLIENTS", "Clients", true},
      {"STRASSE", "straße", true},      // ß folds to ss
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},     // final sigma
      {"ǅemal", "ǆEMAL", true},         // title-case digraph
      {"\u212Aelvin", "kelvin", true},  // KELVIN SIGN
      {"Clients", "Client", false},    {"Clients", "Clients ", false},
      {"\xff", "\xff", true},          {"\xff", "\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace quillo::config
