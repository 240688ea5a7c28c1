/*
 * Pins down what Time and the duration functions accept and produce, mostly through tables of
 * inputs and expected results. Stamps are built from Unix seconds, nanoseconds and an offset,
 * written as RFC 3339 text, parsed back and compared both as instants and by offset, so writer and
 * parser have to agree. Durations are covered by one table for writing, one for reading, a list of
 * refusals, and a last test that feeds the written form back to the parser. The tests share no
 * state.
 */
#include "base/timefmt.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillo::base {
namespace {

using std::chrono::nanoseconds;

// The zero value is the first instant of year 1, not the Unix epoch, so second 0 counts as a set
// time and sorts after it. It has to survive the trip through text, or an unset time would come
// back as a set one.
TEST(Time, ZeroTimeRoundTrips) {
  Time zero;
  EXPECT_TRUE(zero.isZero());
  EXPECT_EQ(zero.rfc3339(), "0001-01-01T00:00:00Z");
  auto back = Time::parseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isZero());
  EXPECT_EQ(back->rfc3339(), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(Time::fromUnix(0).isZero());
  EXPECT_TRUE(zero.before(Time::fromUnix(0)));
}

// The fraction carries no trailing zeros: 500000000 ns gives .5, 1000 ns gives .000001, and 0
// leaves out the point. The offset moves only the clock that is shown: 1700000000 reads 22:13:20
// in UTC and 16:43:20 at -05:30, which is -19800 seconds.
TEST(Time, FormatsWithOwnOffsetAndNeededFractionDigits) {
  struct Case {
    int64_t sec;
    int32_t nanos;
    int offset;
    std::string want;
  };
  // Second -1 falls on the day before the epoch, which catches a division that rounds toward zero.
  // The 2000 row is a leap day in a century year.
  const Case cases[] = {
      {0, 0, 0, "1970-01-01T00:00:00Z"},
      {1700000000, 0, 0, "2023-11-14T22:13:20Z"},
      {1700000000, 500000000, 0, "2023-11-14T22:13:20.5Z"},
      {1700000000, 123456789, 0, "2023-11-14T22:13:20.123456789Z"},
      {1700000000, 1000, 0, "2023-11-14T22:13:20.000001Z"},
      {1700000000, 0, 3600, "2023-11-14T23:13:20+01:00"},
      {1700000000, 0, -(5 * 3600 + 30 * 60), "2023-11-14T16:43:20-05:30"},
      {1700000000, 0, 14 * 3600, "2023-11-15T12:13:20+14:00"},
      {-1, 0, 0, "1969-12-31T23:59:59Z"},
      {951782400, 0, 0, "2000-02-29T00:00:00Z"},
      {253402300799, 999999999, 0, "9999-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    Time t = Time::fromUnixParts(c.sec, c.nanos, c.offset);
    EXPECT_EQ(t.rfc3339(), c.want);
    auto back = Time::parseRFC3339(c.want);
    ASSERT_TRUE(back) << c.want;
    // Equality looks at the instant alone, so the offset needs the check of its own that follows.
    EXPECT_TRUE(back->equal(t)) << c.want;
    EXPECT_EQ(back->offset(), c.offset) << c.want;
    EXPECT_EQ(back->rfc3339(), c.want);
  }
}

TEST(Time, ParsesOtherSpellings) {
  struct Case {
    std::string in;
    int64_t sec;
    int32_t nanos;
    int offset;
  };
  // Lower-case letters, a +00:00 offset and a fraction of zeros give the same values as the plain
  // form. In the last row 00:13:20 on the 15th, less two hours, is 22:13:20 UTC on the 14th.
  const Case cases[] = {
      {"2023-11-14T22:13:20.000Z", 1700000000, 0, 0},
      {"2023-11-14t22:13:20z", 1700000000, 0, 0},
      {"2023-11-14T22:13:20+00:00", 1700000000, 0, 0},
      {"2023-11-14T22:13:20.1234567891Z", 1700000000, 123456789, 0},  // cut to nine digits
      {"2023-11-15T00:13:20+02:00", 1700000000, 0, 7200},
  };
  for (const auto& c : cases) {
    auto t = Time::parseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->unix(), c.sec) << c.in;
    EXPECT_EQ(t->nanos(), c.nanos) << c.in;
    EXPECT_EQ(t->offset(), c.offset) << c.in;
  }
}

// Covers missing parts, wrong separators, short or signed fields, values out of range and trailing
// text; second 60 is refused too. 1900 divides by 100 but not by 400, so it has no 29 February.
// The two accepted leap days at the end show that the refusals depend on the year and not on the
// day number.
TEST(Time, RejectsMalformedStamps) {
  for (std::string bad :
       {"", "2023-11-14", "2023-11-14T22:13:20", "2023-11-14 22:13:20Z", "2023-11-14T22:13:20.Z",
        "2023-11-14T22:13:20+0100", "2023-11-14T22:13:20+01", "2023-13-01T00:00:00Z",
        "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2023-04-31T00:00:00Z",
        "2023-11-14T24:00:00Z", "2023-11-14T22:60:00Z", "2023-11-14T22:13:60Z",
        "2023-11-14T22:13:20Zjunk", "23-11-14T22:13:20Z", "2023-1-14T22:13:20Z",
        "2023-11-14T22:13:20+24:00", "+023-11-14T22:13:20Z"}) {
    EXPECT_EQ(Time::parseRFC3339(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(Time::parseRFC3339("2024-02-29T00:00:00Z"));
  EXPECT_TRUE(Time::parseRFC3339("2000-02-29T00:00:00Z"));
}

TEST(Time, ArithmeticAndOrder) {
  Time t = Time::fromUnixParts(1000, 900000000, 0);
  // 1000.9 s plus 0.2 s is 1001.1 s: the nanoseconds pass one billion and carry into the seconds.
  Time later = t.add(nanoseconds(200000000));
  EXPECT_EQ(later.unix(), 1001);
  EXPECT_EQ(later.nanos(), 100000000);
  EXPECT_EQ(later.since(t), nanoseconds(200000000));
  EXPECT_EQ(t.since(later), nanoseconds(-200000000));
  // 1000.9 s less 5.95 s is 994.95 s. Nanoseconds count forward from the second, so a second is
  // borrowed and they never show up negative here.
  Time earlier = t.add(nanoseconds(-1000000000LL * 5 - 950000000));
  EXPECT_EQ(earlier.unix(), 994);
  EXPECT_EQ(earlier.nanos(), 950000000);
  EXPECT_TRUE(earlier.before(t));
  EXPECT_TRUE(t.after(earlier));
  // The order is strict: a time is not before itself.
  EXPECT_FALSE(t.before(t));
  EXPECT_EQ(t.addSeconds(60).unix(), 1060);
  // One nanosecond before the epoch is second -1 with 999999999 ns, by the same borrowing.
  EXPECT_EQ(Time::fromUnixNanos(-1, 0).rfc3339(), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(Time::fromUnixNanos(1700000000123000000, 0).unixNanos(), 1700000000123000000);
  // Equal instants in different offsets compare equal.
  EXPECT_TRUE(t.withOffset(3600).equal(t));
  EXPECT_FALSE(t.withOffset(3600).before(t));
  // The zero time is far enough away to saturate.
  EXPECT_EQ(Time::fromUnix(0).since(Time()), nanoseconds::max());
}

TEST(Time, NowIsTheSystemClock) {
  auto nanos = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
  };
  // The two outer readings bracket the call, so no tolerance is needed. The bracket holds as long
  // as the system clock is not set back in between.
  int64_t before = nanos(std::chrono::system_clock::now());
  Time t = Time::now();
  int64_t after = nanos(std::chrono::system_clock::now());
  EXPECT_GE(t.unixNanos(), before);
  EXPECT_LE(t.unixNanos(), after);
}

TEST(Time, FormatUsesOwnOffset) {
  // An hour of offset turns 22:13 UTC into 23:13, and the pattern has to print that local clock
  // along with +0100.
  Time t = Time::fromUnixParts(1700000000, 0, 3600);
  EXPECT_EQ(t.format("%Y-%m-%d %H:%M %z"), "2023-11-14 23:13 +0100");
  EXPECT_EQ(t.format("%a %b %e"), "Tue Nov 14");
  EXPECT_EQ(Time::fromUnixParts(0, 0, 0).format("%A %j"), "Thursday 001");
  EXPECT_EQ(t.format(""), "");
}

TEST(FormatDuration, Table) {
  struct Case {
    int64_t ns;
    std::string want;
  };
  // Below one second a single unit is used, the largest that leaves at least 1: 1500 ns is 1.5 of
  // the next unit. From a minute up the smaller units stay even at zero, as in 1h0m0s. The minimum
  // has no positive counterpart in int64_t, so negating it as a signed value would overflow.
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1500, "1.5\xc2\xb5s"},
      {1000000, "1ms"},
      {300000000, "300ms"},
      {1234567, "1.234567ms"},
      {1000000000, "1s"},
      {1500000000, "1.5s"},
      {90000000000, "1m30s"},
      {3600000000000, "1h0m0s"},
      {3723000000000, "1h2m3s"},
      {3723500000000, "1h2m3.5s"},
      {-1000000000, "-1s"},
      {-1500, "-1.5\xc2\xb5s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(nanoseconds(c.ns)), c.want) << c.ns;
}

TEST(ParseDuration, Accepted) {
  struct Case {
    std::string in;
    int64_t ns;
  };
  // Zero is the one number that may go without a unit. Both spellings of micro are read, the micro
  // sign (C2 B5) and the Greek mu (CE BC). Digits may be absent on one side of the point. The last
  // row has a magnitude one above the positive limit and is still in range because of its sign.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"0s", 0},
      {"1ns", 1},
      {"1us", 1000},
      {"1\xc2\xb5s", 1000},
      {"1\xce\xbcs", 1000},
      {"300ms", 300000000},
      {"200ms", 200000000},
      {"1.5s", 1500000000},
      {".5s", 500000000},
      {"1.s", 1000000000},
      {"2s", 2000000000},
      {"2m", 120000000000},
      {"1m", 60000000000},
      {"1h30m", 5400000000000},
      {"1h2m3.5s", 3723500000000},
      {"-1s", -1000000000},
      {"+5ms", 5000000},
      {"1.000000001s", 1000000001},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->count(), c.ns) << c.in;
  }
}

TEST(ParseDuration, Refused) {
  // A sign may stand only at the front, blanks are not skipped, and a point needs a digit beside
  // it. 3000000h would be about 1.08e19 ns, over the int64_t limit of about 9.22e18, so it is
  // refused and not wrapped.
  for (std::string bad : {"", "-", "+", "1", "10", "s", ".s", "1x", "1.5", "1sec", "1 s", " 1s",
                          "1s ", "1h-30m", "--1s", "9223372036854775808ns", "3000000h"}) {
    EXPECT_EQ(parseDuration(bad), std::nullopt) << bad;
  }
}

TEST(Duration, FormatThenParseIsIdentity) {
  // The last value is 24 hours and one nanosecond, so the smallest digit must survive next to a
  // large hour count.
  for (int64_t ns : {int64_t{1}, int64_t{1500}, int64_t{300000000}, int64_t{3723500000000},
                     int64_t{-90000000000}, int64_t{86400000000001}}) {
    EXPECT_EQ(parseDuration(formatDuration(nanoseconds(ns))), nanoseconds(ns)) << ns;
  }
}

}  // namespace
}  // namespace quillo::base
