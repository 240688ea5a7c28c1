/*
 * Checks the decoder at the edges of valid UTF-8, then the encoder against the decoder, then the
 * functions that test, repair and shorten whole texts. The inputs are written as byte escapes, so
 * invalid sequences can be spelled out exactly.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

TEST(DecodeRune, ValidAndInvalidSequences) {
  struct Case {
    std::string in;
    char32_t cp;
    size_t size;
    bool valid;
  };
  // An encoded U+FFFD and a failed decode give the same code point, so only the size and the valid
  // flag tell them apart.
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xc3\xa9", 0xE9, 2, true},
      {"\xe4\xb8\xad", 0x4E2D, 3, true},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
      {"\xef\xbf\xbd", 0xFFFD, 3, true},       // an encoded U+FFFD is valid
      {"\x80", 0xFFFD, 1, false},              // lone continuation byte
      {"\xc0\xaf", 0xFFFD, 1, false},          // overlong "/"
      {"\xe0\x80\xaf", 0xFFFD, 1, false},      // overlong, three bytes
      {"\xed\xa0\x80", 0xFFFD, 1, false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0xFFFD, 1, false},
      {"\xe4\xb8", 0xFFFD, 1, false},  // truncated
      {"\xc3(", 0xFFFD, 1, false},     // bad continuation
  };
  for (const auto& c : cases) {
    Rune r = decodeRune(c.in);
    // Some inputs are not valid text, so PrintToString is used to show them readably in a failure
    // message.
    EXPECT_EQ(r.cp, c.cp) << testing::PrintToString(c.in);
    EXPECT_EQ(r.size, c.size) << testing::PrintToString(c.in);
    EXPECT_EQ(r.valid, c.valid) << testing::PrintToString(c.in);
  }
}

TEST(AppendRune, RoundTripsEveryLength) {
  // The values sit on both sides of each change in length: 7F takes one byte and 80 two, 7FF two
  // and 800 three, FFFF three and 10000 four.
  for (char32_t cp : {U'a', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                      char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    appendRune(s, cp);
    Rune r = decodeRune(s);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.cp, cp);
    // The decoded size must cover the whole string, which shows that no extra byte was appended.
    EXPECT_EQ(r.size, s.size());
  }
}

TEST(ValidUTF8, WholeText) {
  EXPECT_TRUE(validUTF8(""));
  EXPECT_TRUE(validUTF8("plain ascii"));
  EXPECT_TRUE(validUTF8("d\xc3\xa9j\xc3\xa0 \xe4\xb8\xad \xf0\x9f\x98\x80"));
  EXPECT_FALSE(validUTF8("ok\xff"));
  // These bytes would decode to U+DFFF, the last surrogate.
  EXPECT_FALSE(validUTF8("\xed\xbf\xbf"));
}

TEST(ToValidUTF8, DropsEveryInvalidByte) {
  EXPECT_EQ(toValidUTF8(""), "");
  EXPECT_EQ(toValidUTF8("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(toValidUTF8("a\xff\xfe"
                        "b"),
            "ab");
  // E4 calls for two continuation bytes but "x" is not one. E4 is dropped alone, then B8 as a
  // stray continuation, and "x" survives.
  EXPECT_EQ(toValidUTF8("\xe4\xb8"
                        "x"),
            "x");                                        // truncated character before ASCII
  EXPECT_EQ(toValidUTF8("\xc0\xaf\xed\xa0\x80z"), "z");  // overlong and surrogate bytes
}

TEST(CutUTF8, DropsTheCharacterTheCutSplits) {
  const std::string zh = "\xe4\xb8\xad";  // three bytes
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  // "ab" and the three-byte character make 5 bytes: a limit of 5 keeps it whole, while 4 and 3
  // both cut inside it and leave "ab".
  const Case cases[] = {
      {"hello", 10, "hello"},    {"hello", 5, "hello"},
      {"hello", 3, "hel"},       {"hello", 0, ""},
      {"ab" + zh, 5, "ab" + zh}, {"ab" + zh, 4, "ab"},
      {"ab" + zh, 3, "ab"},      {"ab" + zh + "c", 5, "ab" + zh},
      {"bad\xff", 10, "bad"},  // invalid bytes go even without a cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cutUTF8(c.in, c.max), c.want) << testing::PrintToString(c.in) << " max " << c.max;
  }
}

TEST(CutUTF8, MessageLimitWithCharacterStraddlingTheEnd) {
  // 1022 ASCII bytes and then three-byte characters: byte 1024 falls inside the first one.
  std::string msg(1022, 'm');
  for (int i = 0; i < 160; ++i) msg += "\xe2\x82\xac";  // euro sign
  ASSERT_GT(msg.size(), 1024u);
  // The text is 1022 + 160 * 3 = 1502 bytes. The cut keeps two of the first euro sign's three
  // bytes, and both are dropped, leaving 1022.
  std::string cut = cutUTF8(msg, 1024);
  EXPECT_EQ(cut, std::string(1022, 'm'));
  EXPECT_TRUE(validUTF8(cut));

  // The same at a limit of 256: the cut keeps only C3 of the first two-byte letter, so 255 bytes
  // remain.
  std::string ref(255, 'r');
  ref += "\xc3\xa9\xc3\xa9";
  EXPECT_EQ(cutUTF8(ref, 256), std::string(255, 'r'));
}

}  // namespace
}  // namespace quillo::base
