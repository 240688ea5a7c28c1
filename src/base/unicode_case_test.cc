/*
 * Checks that accented letters are lowered in valid UTF-8 and left to the ASCII fallback
 * otherwise.
 */
#include "base/unicode_case.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

TEST(LowerText, UnicodeLetters) {
  EXPECT_EQ(lowerText("BÜCHER.Example.DE"), "bücher.example.de");
  EXPECT_EQ(lowerText("ÉTÉ-Ünïcode.FR"), "été-ünïcode.fr");
  EXPECT_EQ(lowerText("Plain-ASCII.com"), "plain-ascii.com");
  // The literal is split because a hex escape swallows every hex digit after it, and A, B and C
  // are such digits.
  EXPECT_EQ(lowerText("\xff"
                      "ABC"),
            "\xff"
            "abc");  // not UTF-8: ASCII letters only
}

}  // namespace
}  // namespace quillo::base
