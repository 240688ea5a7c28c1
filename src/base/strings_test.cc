/*
 * Checks the list, trimming, case and joining helpers against fixed inputs, mostly at their edges:
 * empty text, blanks alone and non-ASCII bytes.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

using List = std::vector<std::string>;

TEST(SplitList, CutsTrimsAndDropsEmptyPieces) {
  struct Case {
    std::string in;
    List want;
  };
  const Case cases[] = {
      {"", {}},
      {" , ,, ", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {" a@x.io , b@y.io ", {"a@x.io", "b@y.io"}},
      {",a,,b,", {"a", "b"}},
      {"\ta\n,\r b \v,\fc", {"a", "b", "c"}},
      {"two words, keep inner blank", {"two words", "keep inner blank"}},
      {"b,a,b", {"b", "a", "b"}},  // order and duplicates kept
  };
  // The quotes around the input make leading and trailing blanks visible when a case fails.
  for (const auto& c : cases) EXPECT_EQ(splitList(c.in), c.want) << '"' << c.in << '"';
}

TEST(TrimSpace, OnlyAsciiWhiteSpace) {
  EXPECT_EQ(trimSpace(" \t\n\v\f\rx y\r\n"), "x y");
  EXPECT_EQ(trimSpace(""), "");
  // Nothing but blanks: the front loop empties the view, and the back loop must then not touch it.
  EXPECT_EQ(trimSpace("   "), "");
  // A no-break space (U+00A0) is not ASCII white space and stays.
  EXPECT_EQ(trimSpace("\xc2\xa0x"), "\xc2\xa0x");
}

TEST(Lower, AsciiLettersOnly) {
  EXPECT_EQ(toLower("MiXeD-Case_09"), "mixed-case_09");
  EXPECT_EQ(toLower("\xc3\x89t\xc3\xa9"), "\xc3\x89t\xc3\xa9");  // "Été": non-ASCII bytes kept
  EXPECT_EQ(lower({"A@B.IO", "c"}), (List{"a@b.io", "c"}));
  EXPECT_EQ(lower({}), List{});
}

TEST(Join, Separators) {
  EXPECT_EQ(join({}, ","), "");
  EXPECT_EQ(join({"a"}, ","), "a");
  // An empty item keeps both its separators, so splitList does not restore every joined list.
  EXPECT_EQ(join({"a", "", "c"}, ", "), "a, , c");
}

}  // namespace
}  // namespace quillo::base
