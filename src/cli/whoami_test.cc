/*
 * Checks the token reading and the time wording behind "whoami" as plain functions, with no login
 * or network. Tokens are put together by a small helper around chosen claims, and times are given
 * as seconds from one fixed instant.
 */
#include "cli/whoami.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/encoding.h"

namespace quillo::cli {
namespace {

// Only the middle part varies. The last part is filler, so these cases also show that claims are
// read without a signature check.
std::string jwt(const std::string& claims) {
  return "eyJhbGciOiJub25lIn0." + base::base64URLEncode(claims) + ".sig";
}

TEST(Whoami, WhoFrom) {
  struct Case {
    std::string token, who;
    int64_t exp;
  };
  const Case cases[] = {
      {jwt(R"({"email":"a@x","preferred_username":"p","exp":1700000000})"), "a@x", 1700000000},
      {jwt(R"({"email":"","preferred_username":"p","name":"N"})"), "p", 0},
      {jwt(R"({"email":3,"name":"N","sub":"s"})"), "N", 0},
      {jwt(R"({"sub":"s","exp":0})"), "s", 0},
      {jwt(R"({"exp":-5})"), "an unknown user", 0},
      {"qlo_pat_notajwt", "an unknown user", 0},
  };
  for (const Case& c : cases) {
    auto [who, exp] = whoFrom(c.token);
    EXPECT_EQ(who, c.who) << c.token;
    // The table writes an unset time as 0; an "exp" of -5 is expected to read as unset.
    EXPECT_EQ(exp.isZero() ? 0 : exp.unix(), c.exp) << c.token;
  }
}

// Runs with the local time zone fixed to three hours east of UTC, so that local times have
// known texts.
class WhoamiWhen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // POSIX counts TZ offsets westward, so -3 means three hours east. The C library takes up the
    // change at tzset.
    setenv("TZ", "XST-3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

// The span is rounded but the clock is cut to the minute: 1h30m29s and 1h30m30s from 01:13:20 end
// at 02:43:49 and 02:43:50, both shown as 02:43, while the spans read 1h30m and 1h31m.
TEST_F(WhoamiWhen, MinutesRoundedHalfAwayThenDaysInLocalTime) {
  base::Time now = base::Time::fromUnix(1700000000);  // 2023-11-15 01:13:20 local
  struct Case {
    int64_t in;
    const char* want;
  } cases[] = {
      {59 * 60, "at 2023-11-15 02:12 (in 59m0s)"},
      {90 * 60 + 29, "at 2023-11-15 02:43 (in 1h30m0s)"},
      {90 * 60 + 30, "at 2023-11-15 02:43 (in 1h31m0s)"},
      {47 * 3600 + 59 * 60, "at 2023-11-17 01:12 (in 47h59m0s)"},
      {48 * 3600, "on 2023-11-17"},
      {29, "at 2023-11-15 01:13 (already past)"},
      {30, "at 2023-11-15 01:13 (in 1m0s)"},
      {-60, "at 2023-11-15 01:12 (already past)"},
  };
  for (const auto& c : cases) EXPECT_EQ(when(now.addSeconds(c.in), now), c.want) << c.in;
  // A time carried in another offset is still shown in local time.
  EXPECT_EQ(when(now.addSeconds(3600).withOffset(5 * 3600 + 1800), now),
            "at 2023-11-15 02:13 (in 1h0m0s)");
}

}  // namespace
}  // namespace quillo::cli
