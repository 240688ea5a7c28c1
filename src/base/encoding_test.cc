/*
 * Holds the hex, base64 and SHA-256 functions to known vectors, checks that malformed base64 is
 * refused, and tests random output by length, digits and variety. The base64 table runs each row
 * in both directions and both alphabets.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

#include <set>

namespace quillo::base {
namespace {

TEST(HexLower, Bytes) {
  EXPECT_EQ(hexLower(""), "");
  // The length is given explicitly, since the leading zero byte would otherwise end the string at
  // once.
  EXPECT_EQ(hexLower(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

TEST(Base64, RFC4648Vectors) {
  struct Case {
    std::string raw, std, url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\x00\x00", 2), "AAA=", "AAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.raw), c.std);
    EXPECT_EQ(base64URLEncode(c.raw), c.url);
    EXPECT_EQ(base64Decode(c.std), c.raw) << c.std;
    EXPECT_EQ(base64URLDecode(c.url), c.raw) << c.url;
  }
}

TEST(Base64, RejectsMalformedText) {
  // Among these, "Zh==" has non-zero unused bits, "-_-_" belongs to the other alphabet, and
  // "Zm8=Zm8=" has padding in the middle.
  for (std::string bad : {"Zg", "Zg=", "Z===", "Zm9v=", "Zm=v", "Zh==", "-_-_", "Zm9v\n", "Zm 9v",
                          "====", "Zm8=Zm8="}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
  for (std::string bad : {"Zg==", "Zg=", "+/+/", "Z", "Zh", "Zm8 ", "Zm9vY"}) {
    EXPECT_EQ(base64URLDecode(bad), std::nullopt) << bad;
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 and on to 222 go through each of the
  // three padding cases.
  for (size_t len = 0; len <= all.size(); len += 37) {
    const std::string part = all.substr(0, len);
    EXPECT_EQ(base64Decode(base64Encode(part)), part);
    EXPECT_EQ(base64URLDecode(base64URLEncode(part)), part);
  }
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(hexLower(sha256("abc")), sha256Hex("abc"));
}

TEST(Random, LengthsAndVariety) {
  EXPECT_EQ(randomBytes(0), "");
  EXPECT_EQ(randomBytes(32).size(), 32u);
  const std::string hex = randomHex(16);
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) seen.insert(randomHex(16));
  // Each value has 128 random bits, so a repeat among twenty practically means a broken source.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace quillo::base
