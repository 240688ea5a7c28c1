/*
 * Checks quote against a table of inputs with their exact results, and isPrint at the edges of its
 * ranges. The table goes from plain names and short escapes to characters kept as they are,
 * non-printable ones of each escape width, and broken UTF-8 shown byte by byte. Both tests belong
 * together, since quote asks isPrint which characters stay.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include "base/printable.h"

namespace quillo::base {
namespace {

TEST(Quote, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The input with a zero byte is built with its length, 5, as it would otherwise end after "nul".
  // The literal before "bom" is split because a hex escape would take the b as another digit.
  const Case cases[] = {
      {"", R"("")"},
      {"my-site", R"("my-site")"},
      {"two words", R"("two words")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"del\x7f", R"("del\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                            // é kept
      {"\xe4\xb8\xad\xe6\x96\x87", "\"\xe4\xb8\xad\xe6\x96\x87\""},  // 中文 kept
      {"\xf0\x9f\x9a\x80", "\"\xf0\x9f\x9a\x80\""},                  // emoji kept
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                          // U+FFFD itself is a symbol
      {"\xc2\x85", R"("\u0085")"},                                   // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                                   // no-break space
      {"soft\xc2\xad"
       "hyphen",
       R"("soft\u00adhyphen")"},
      {"zero\xe2\x80\x8bwidth", R"("zero\u200bwidth")"},
      {"\xe2\x80\xa8", R"("\u2028")"},  // line separator
      {"\xe3\x80\x80", R"("\u3000")"},  // ideographic space
      {"\xef\xbb\xbf"
       "bom",
       R"("\ufeffbom")"},
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xcd\xb8", R"("\u0378")"},              // unassigned
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (format)
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},  // noncharacter
      {"bad\xff", R"("bad\xff")"},
      {"\xe4\xb8", R"("\xe4\xb8")"},          // cut character, byte by byte
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong
  };
  // PrintToString names the failing input with its unprintable bytes escaped.
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(IsPrint, Boundaries) {
  EXPECT_TRUE(isPrint(U' '));
  EXPECT_TRUE(isPrint(U'~'));
  EXPECT_FALSE(isPrint(0x1F));
  EXPECT_FALSE(isPrint(0x7F));
  EXPECT_FALSE(isPrint(0x9F));
  // U+00A0 is a space other than U+0020 and so not printable, while its neighbour U+00A1 is.
  EXPECT_FALSE(isPrint(0xA0));
  EXPECT_TRUE(isPrint(0xA1));    // ¡
  EXPECT_TRUE(isPrint(0x0301));  // combining acute: a mark
  EXPECT_TRUE(isPrint(0x1F600));
  EXPECT_FALSE(isPrint(0xFFFE));
  // One past U+10FFFF, the last code point: a value outside Unicode must give false.
  EXPECT_FALSE(isPrint(0x110000));
}

}  // namespace
}  // namespace quillo::base
