#include "auth/creds.h"
#include "auth/jwt.h"

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace quillo::auth {
namespace {

std::string jwtWith(const std::string& claimsJSON) {
  return base::base64URLEncode(R"({"alg":"none"})") + "." + base::base64URLEncode(claimsJSON) +
         ".sig";
}

TEST(Creds, FileFormKeepsOffsetsAndFractions) {
  creds c;
  c.Access = "a";
  c.Expires = *base::Time::parseRFC3339("2026-12-31T10:00:00.5+01:00");
  EXPECT_EQ(
      c.toJSON(),
      R"({"access_token":"a","expires_at":"2026-12-31T10:00:00.5+01:00","refresh_expires_at":"0001-01-01T00:00:00Z"})");
  c.Refresh = "r";
  c.RefreshExpires = *base::Time::parseRFC3339("2027-01-30T09:00:00Z");
  EXPECT_EQ(
      c.toJSON(),
      R"({"access_token":"a","refresh_token":"r","expires_at":"2026-12-31T10:00:00.5+01:00","refresh_expires_at":"2027-01-30T09:00:00Z"})");
  creds back = parseCreds(c.toJSON());
  EXPECT_EQ(back.Access, "a");
  EXPECT_EQ(back.Refresh, "r");
  EXPECT_EQ(back.Expires.rfc3339(), "2026-12-31T10:00:00.5+01:00");
  EXPECT_EQ(back.RefreshExpires.rfc3339(), "2027-01-30T09:00:00Z");
}

TEST(Creds, OlderAndBrokenFiles) {
  std::string tok = jwtWith(R"({"exp":1900000000,"email":"a@b.c"})");
  creds bare = parseCreds("  " + tok + "\n");
  EXPECT_EQ(bare.Access, tok);
  EXPECT_EQ(bare.Expires.unix(), 1900000000);
  EXPECT_TRUE(bare.Refresh.empty());
  EXPECT_TRUE(bare.RefreshExpires.isZero());

  EXPECT_TRUE(parseCreds("{broken").Access.empty());
  EXPECT_TRUE(parseCreds(R"({"refresh_token":"r"})").Access.empty());
  EXPECT_TRUE(parseCreds("").Access.empty());
}

TEST(Jwt, Claims) {
  EXPECT_EQ(jwtTime(jwtWith(R"({"exp":1900000000.9})"), "exp").unix(), 1900000000);
  EXPECT_TRUE(jwtTime(jwtWith(R"({"exp":0})"), "exp").isZero());
  EXPECT_TRUE(jwtTime(jwtWith(R"({"exp":-5})"), "exp").isZero());
  EXPECT_TRUE(jwtTime(jwtWith(R"({"exp":"1900000000"})"), "exp").isZero());
  EXPECT_TRUE(jwtTime("not-a-jwt", "exp").isZero());
  EXPECT_TRUE(jwtTime("a.b.c.d", "exp").isZero());
  // Padding on the payload is tolerated.
  std::string padded =
      base::base64URLEncode("{}") + "." + base::base64URLEncode(R"({"email":"x@y.z"})") + "==.s";
  auto claims = jwtClaims(padded);
  ASSERT_TRUE(claims.has_value());
  EXPECT_EQ((*claims)["email"], "x@y.z");
}

TEST(TokenResp, ToCreds) {
  base::Time now = *base::Time::parseRFC3339("2026-12-31T10:00:00Z");
  std::string access = jwtWith(R"({"exp":1900000000})");
  std::string refresh = jwtWith(R"({"exp":1900000100})");
  tokenResp t{access, refresh, 300, 3600, "", ""};
  creds c = t.toCreds(now);
  EXPECT_EQ(c.Expires.unix(), now.unix() + 300);
  EXPECT_EQ(c.RefreshExpires.unix(), now.unix() + 3600);
  t.ExpiresIn = 0;
  t.RefreshExpiresIn = 0;
  c = t.toCreds(now);
  EXPECT_EQ(c.Expires.unix(), 1900000000);
  EXPECT_EQ(c.RefreshExpires.unix(), 1900000100);
  t.RefreshToken = "opaque";
  EXPECT_TRUE(t.toCreds(now).RefreshExpires.isZero());  // never lapses
}

}  // namespace
}  // namespace quillo::auth
