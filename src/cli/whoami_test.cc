#include "cli/whoami.h"

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace quillo::cli {
namespace {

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
    EXPECT_EQ(exp.isZero() ? 0 : exp.unix(), c.exp) << c.token;
  }
}

TEST(Whoami, When) {
  base::Time now = base::Time::fromUnix(1700000000);
  auto at = [&](int64_t seconds) { return now.addSeconds(seconds); };
  auto local = [](const base::Time& t, const char* pattern) {
    return base::Time::fromUnix(t.unix()).format(pattern);
  };
  struct Case {
    int64_t in;
    std::string want;
  };
  const Case cases[] = {
      {59 * 60, "at " + local(at(59 * 60), "%Y-%m-%d %H:%M") + " (in 59m0s)"},
      {90 * 60 + 29, "at " + local(at(90 * 60 + 29), "%Y-%m-%d %H:%M") + " (in 1h30m0s)"},
      {90 * 60 + 30, "at " + local(at(90 * 60 + 30), "%Y-%m-%d %H:%M") + " (in 1h31m0s)"},
      {47 * 3600 + 59 * 60, "at " + local(at(47 * 3600 + 59 * 60), "%Y-%m-%d %H:%M") + " (in 47h59m0s)"},
      {48 * 3600, "on " + local(at(48 * 3600), "%Y-%m-%d")},
      {29, "at " + local(at(29), "%Y-%m-%d %H:%M") + " (already past)"},
      {30, "at " + local(at(30), "%Y-%m-%d %H:%M") + " (in 1m0s)"},
      {-60, "at " + local(at(-60), "%Y-%m-%d %H:%M") + " (already past)"},
  };
  for (const Case& c : cases) EXPECT_EQ(when(at(c.in), now), c.want) << c.in;
  // A time carried in another offset is shown in local time.
  EXPECT_EQ(when(at(3600).withOffset(5 * 3600 + 1800), now), when(at(3600), now));
}

}  // namespace
}  // namespace quillo::cli
