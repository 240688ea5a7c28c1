/*
 * Signs one set of claims under a random secret, reads it back, then expects altered tokens and a
 * different secret to be refused.
 */
#include "emulator/core/jwt.h"

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace quillo::emulator {
namespace {

TEST(JWT, VerifiesOnlyItsOwnUntamperedTokens) {
  std::string secret = base::randomBytes(32);
  nlohmann::json claims = {{"sub", "u1"}, {"exp", 123}, {"email", "a@example.com"}};
  std::string token = signJWT(claims, secret);
  auto back = verifyJWT(token, secret);
  // ASSERT stops the test here, before an empty optional would be dereferenced.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, claims);

  std::string otherBody = base::base64URLEncode(R"({"sub":"admin","exp":999999999999})");
  size_t a = token.find('.'), b = token.rfind('.');
  // The first case keeps the genuine header and signature around other claims, so only the
  // signature comparison can refuse it.
  const std::string bad[] = {
      token.substr(0, a + 1) + otherBody + token.substr(b),  // claims swapped
      token.substr(0, b + 1) + base::base64URLEncode(std::string(32, 'x')),
      token.substr(0, b),  // no signature
      token + ".x",
      base::base64URLEncode(R"({"alg":"none"})") + "." + token.substr(a + 1, b - a - 1) + ".",
      "",
  };
  for (const auto& t : bad) EXPECT_FALSE(verifyJWT(t, secret)) << t;
  EXPECT_FALSE(verifyJWT(token, base::randomBytes(32)));
}

}  // namespace
}  // namespace quillo::emulator
