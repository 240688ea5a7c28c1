#include "emulator/core/jwt.h"

#include <gtest/gtest.h>

#include "emulator/core/crypto.h"

namespace quillo::emulator {
namespace {

TEST(JWT, VerifiesOnlyItsOwnUntamperedTokens) {
  std::string secret = randomBytes(32);
  nlohmann::json claims = {{"sub", "u1"}, {"exp", 123}, {"email", "a@example.com"}};
  std::string token = signJWT(claims, secret);
  auto back = verifyJWT(token, secret);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, claims);

  std::string otherBody = base64url(R"({"sub":"admin","exp":999999999999})");
  size_t a = token.find('.'), b = token.rfind('.');
  const std::string bad[] = {
      token.substr(0, a + 1) + otherBody + token.substr(b),  // claims swapped
      token.substr(0, b + 1) + base64url(std::string(32, 'x')),
      token.substr(0, b),  // no signature
      token + ".x",
      base64url(R"({"alg":"none"})") + "." + token.substr(a + 1, b - a - 1) + ".",
      "",
  };
  for (const auto& t : bad) EXPECT_FALSE(verifyJWT(t, secret)) << t;
  EXPECT_FALSE(verifyJWT(token, randomBytes(32)));
}

TEST(Encoding, Base64urlRoundTripsEveryLength) {
  std::string bytes = randomBytes(40);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    auto back = base64urlDecode(base64url(bytes.substr(0, n)));
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, bytes.substr(0, n));
  }
  EXPECT_FALSE(base64urlDecode("ab+c"));
  EXPECT_FALSE(base64urlDecode("a"));
}

TEST(Encoding, UUIDs) {
  std::string u = newUUID();
  EXPECT_TRUE(isUUID(u)) << u;
  EXPECT_NE(u, newUUID());
  EXPECT_TRUE(isUUID("9EB0691F-1054-4D5B-B210-7AC7805E8D21"));
  for (const char* bad :
       {"", "9eb0691f10544d5bb2107ac7805e8d21", "9eb0691f-1054-4d5b-b210-7ac7805e8d2g",
        "9eb0691f-1054-4d5b-b210-7ac7805e8d211"}) {
    EXPECT_FALSE(isUUID(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillo::emulator
