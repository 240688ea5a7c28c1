/*
 * Pins down how version texts are read, judged and compared, with a table of inputs for each of
 * the three functions. Parse and Less put up with blanks around the text, one leading "v" and a
 * "-" tag, while IsRelease refuses all of these. The loops use EXPECT, so one failing row doesn't
 * hide the rows after it.
 */
#include "clivers/clivers.h"

#include <gtest/gtest.h>

#include <string>

namespace quillo::clivers {
namespace {

TEST(Parse, ReadsThreeNumbersAndRefusesTheRest) {
  struct Case {
    std::string in;
    std::optional<Version> want;
  };
  const Case cases[] = {
      {"1.2.3", Version{1, 2, 3}},
      {"v1.2.3", Version{1, 2, 3}},
      {"  1.2.3\n", Version{1, 2, 3}},
      {" v0.0.17-rc1 ", Version{0, 0, 17}},  // a pre-release counts as its release
      {"1.2.3-rc.1-x", Version{1, 2, 3}},    // cut at the first "-"
      {"0.0.0", Version{0, 0, 0}},
      {"010.02.3", Version{10, 2, 3}},
      {"2026.12.31", Version{2026, 12, 31}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"vv1.2.3", std::nullopt},  // only one "v" is dropped
      {"V1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {".1.2", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1.+2.3", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"-1.2.3", std::nullopt},  // the cut leaves nothing
      {"1.2.3 beta", std::nullopt},
      {"1.2.99999999999999999999", std::nullopt},  // out of range
  };
  // The quotes around the input make blanks and the empty text visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.in), c.want) << '"' << c.in << '"';
}

TEST(IsRelease, OnlyTheBareThreeNumbers) {
  // Leading zeros are no reason to refuse: "010.0.0" passes here just as Parse reads "010.02.3" as
  // 10, 2, 3.
  for (const char* yes : {"0.0.16", "1.20.300", "010.0.0"}) EXPECT_TRUE(IsRelease(yes)) << yes;
  for (const char* no :
       {"v0.0.16", " 0.0.16", "0.0.16\n", "0.0.16-rc1", "0.0", "0.0.16.1", "", "soon"}) {
    EXPECT_FALSE(IsRelease(no)) << no;
  }
}

TEST(Less, ComparesMajorMinorPatchInOrder) {
  struct Case {
    std::string a, b;
    bool want;
  };
  // An unreadable side gives false whichever side it is on, so false alone doesn't mean that a is
  // the same as b or newer.
  const Case cases[] = {
      {"0.0.16", "0.0.17", true},      {"0.0.17", "0.0.16", false}, {"0.0.16", "0.0.16", false},
      {"0.0.17-rc1", "0.0.17", false},  // equal once the tag is dropped
      {"v0.0.16", "0.0.17 ", true},    {"0.9.9", "1.0.0", true},    {"1.0.0", "0.9.9", false},
      {"0.1.99", "0.2.0", true},       {"0.0.9", "0.0.10", true},  // numbers, not texts
      {"bad", "0.0.17", false},        {"0.0.16", "bad", false},    {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Less(c.a, c.b), c.want) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace quillo::clivers
