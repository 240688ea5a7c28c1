/*
 * Checks the UUID maker and the UUID text check against each other and against fixed texts.
 */
#include "emulator/core/crypto.h"

#include <gtest/gtest.h>

namespace quillo::emulator {
namespace {

TEST(UUID, NewOnesAreVersionFourAndTextsAreChecked) {
  std::string u = newUUID();
  EXPECT_TRUE(isUUID(u)) << u;
  EXPECT_NE(u, newUUID());
  EXPECT_EQ(u[14], '4') << u;
  // Index 19 holds the variant digit, whose top bits 10 allow only these four.
  EXPECT_NE(std::string_view("89ab").find(u[19]), std::string_view::npos) << u;
  EXPECT_TRUE(isUUID("9EB0691F-1054-4D5B-B210-7AC7805E8D21"));
  // Empty, without hyphens, a non-hexadecimal last digit, and one digit too many.
  for (const char* bad :
       {"", "9eb0691f10544d5bb2107ac7805e8d21", "9eb0691f-1054-4d5b-b210-7ac7805e8d2g",
        "9eb0691f-1054-4d5b-b210-7ac7805e8d211"}) {
    EXPECT_FALSE(isUUID(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillo::emulator
