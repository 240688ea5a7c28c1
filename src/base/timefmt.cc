/*
 * Converts instants and durations to text and back. An instant is held as UTC seconds plus
 * nanoseconds; the offset is added just before splitting into days and time of day, and subtracted
 * again after parsing. The factories end in fromUnixParts, which keeps the nanoseconds within 0 to
 * 999,999,999, and comparison, addition and subtraction rely on that range. Calendar splitting
 * goes through floorDiv, so that times before 1970 fall on the right day.
 */
#include "base/timefmt.h"

#include <time.h>

#include <fmt/format.h>

#include <limits>

namespace quillo::base {
namespace {

constexpr int64_t kSecPerDay = 86400;
constexpr int64_t kNanoPerSec = 1'000'000'000;

// Rounds down where the built-in division rounds toward zero: -1 / 86400 is 0, but here -1. With a
// positive `b`, the rest a - result * b is then within 0 to b - 1.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February month 11. (153 * month + 2) / 5 is the number of days
  // before that month: for April, 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself, era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters only on the final day of
  // an era: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give a year 400 outside
  // the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Back to years that start in January: months 10 and 11 counted from March are January and
  // February of the next year.
  return {y + (m <= 2), m, d};
}

// `month` must be 1 to 12, since it indexes the table. Century years are leap only when divisible
// by 400: 2000 is, 1900 is not.
unsigned daysIn(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

// The offset in force at that instant, so summer and winter times differ where the zone does; 0,
// meaning UTC, if the conversion fails.
int localOffset(int64_t sec) {
  const time_t t = static_cast<time_t>(sec);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

// Reads exactly `n` decimal digits at s[pos].
std::optional<unsigned> digits(std::string_view s, size_t pos, size_t n) {
  // Checked before any byte is read, so callers may ask for positions beyond the end of a short
  // text.
  if (pos + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return v;
}

}  // namespace

Time Time::now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fromUnixParts(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), localOffset(ts.tv_sec));
}

Time Time::fromUnix(int64_t seconds) {
  return fromUnixParts(seconds, 0, localOffset(seconds));
}

Time Time::fromUnixNanos(int64_t ns, int offsetSeconds) {
  // Rounding down keeps the nanoseconds non-negative: -1 becomes second -1 and 999,999,999
  // nanoseconds.
  const int64_t sec = floorDiv(ns, kNanoPerSec);
  return fromUnixParts(sec, static_cast<int32_t>(ns - sec * kNanoPerSec), offsetSeconds);
}

Time Time::fromUnixParts(int64_t seconds, int32_t nanos, int offsetSeconds) {
  Time t;
  // Nanoseconds outside one second are carried into the seconds: 1,500,000,000 adds 1 and leaves
  // 500,000,000.
  t.sec_ = seconds + floorDiv(nanos, kNanoPerSec);
  t.nsec_ = static_cast<int32_t>(nanos - floorDiv(nanos, kNanoPerSec) * kNanoPerSec);
  t.off_ = offsetSeconds;
  return t;
}

bool Time::isZero() const {
  return sec_ == kZeroSec && nsec_ == 0;
}

int64_t Time::unixNanos() const {
  return sec_ * kNanoPerSec + nsec_;
}

Time Time::addSeconds(int64_t s) const {
  Time t = *this;
  t.sec_ += s;
  return t;
}

Time Time::add(std::chrono::nanoseconds d) const {
  const int64_t ns = d.count();
  const int64_t sec = floorDiv(ns, kNanoPerSec);
  int64_t nsec = nsec_ + (ns - sec * kNanoPerSec);
  Time t = *this;
  t.sec_ += sec;
  // Both parts are below one second, so a single carry is enough: 0.7 s + 0.5 s gives one second
  // and 0.2 s.
  if (nsec >= kNanoPerSec) {
    nsec -= kNanoPerSec;
    ++t.sec_;
  }
  t.nsec_ = static_cast<int32_t>(nsec);
  return t;
}

Time Time::withOffset(int offsetSeconds) const {
  Time t = *this;
  t.off_ = offsetSeconds;
  return t;
}

bool Time::before(const Time& o) const {
  return sec_ < o.sec_ || (sec_ == o.sec_ && nsec_ < o.nsec_);
}

bool Time::after(const Time& o) const {
  return o.before(*this);
}

std::chrono::nanoseconds Time::since(const Time& earlier) const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t dsec = sec_ - earlier.sec_;  // both within about ±3e11: cannot overflow
  const int64_t dns = nsec_ - earlier.nsec_;
  // The bounds stop a second short of the limits, so that adding `dns`, which may be nearly a
  // second either way, cannot overflow.
  if (dsec > kMax / kNanoPerSec - 1) return std::chrono::nanoseconds(kMax);
  if (dsec < kMin / kNanoPerSec + 1) return std::chrono::nanoseconds(kMin);
  return std::chrono::nanoseconds(dsec * kNanoPerSec + dns);
}

std::string Time::rfc3339() const {
  const int64_t local = sec_ + off_;
  const int64_t days = floorDiv(local, kSecPerDay);
  // Always 0 to 86399: one second before the epoch is day -1 with 86399 left, which prints as
  // 23:59:59.
  const int64_t rem = local - days * kSecPerDay;
  const Civil c = civilFromDays(days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                rem / 3600, rem / 60 % 60, rem % 60);
  if (nsec_ != 0) {
    // Padding to nine digits keeps the leading zeros: 5,000,000 gives "005000000", then ".005". A
    // non-zero value has a digit that stops the trimming.
    std::string frac = fmt::format("{:09}", nsec_);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (off_ == 0) {
    out += 'Z';
  } else {
    const int abs = off_ < 0 ? -off_ : off_;
    out += fmt::format("{}{:02}:{:02}", off_ < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
  }
  return out;
}

std::optional<Time> Time::parseRFC3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS is 19 bytes.
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // All six fields were read, so `s` has at least 19 bytes and these positions exist.
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  // The month is tested before daysIn uses it as an index. A leap second, written as :60, is
  // refused.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysIn(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    int scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      // After nine digits the scale is 0, so further digits are consumed but add nothing. ".25"
      // adds 200,000,000 and 50,000,000.
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    // Once both numbers are read, the byte between them exists, so testing it last is in range.
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = static_cast<int>(*oh * 3600 + *om * 60);
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    // A time without a zone names no definite instant.
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const int64_t local =
      daysFromCivil(*year, *month, *day) * kSecPerDay + *hour * 3600 + *minute * 60 + *second;
  // The fields are local time, so the offset comes off: 09:30+01:00 is 08:30 UTC.
  return fromUnixParts(local - offset, nanos, offset);
}

std::string Time::format(std::string_view pattern) const {
  const int64_t local = sec_ + off_;
  const int64_t days = floorDiv(local, kSecPerDay);
  const int64_t rem = local - days * kSecPerDay;
  const Civil c = civilFromDays(days);
  struct tm tm {};
  tm.tm_year = static_cast<int>(c.year - 1900);
  tm.tm_mon = static_cast<int>(c.month - 1);
  tm.tm_mday = static_cast<int>(c.day);
  tm.tm_hour = static_cast<int>(rem / 3600);
  tm.tm_min = static_cast<int>(rem / 60 % 60);
  tm.tm_sec = static_cast<int>(rem % 60);
  // Rounding down keeps days before 1970 within 0 to 6: day -1 gives 3, a Wednesday.
  tm.tm_wday = static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7);  // 1970-01-01: a Thursday
  tm.tm_yday = static_cast<int>(days - daysFromCivil(c.year, 1, 1));
  tm.tm_isdst = 0;
  tm.tm_gmtoff = off_;
  std::string zone = off_ == 0 ? "UTC"
                               : fmt::format("{}{:02}{:02}", off_ < 0 ? '-' : '+',
                                             (off_ < 0 ? -off_ : off_) / 3600,
                                             (off_ < 0 ? -off_ : off_) / 60 % 60);
  // `tm` only borrows this pointer, so `zone` must live until the last strftime call.
  tm.tm_zone = zone.c_str();
  const std::string pat(pattern);
  std::string buf(64 + pat.size() * 8, '\0');
  // The pattern is the caller's display format by contract.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  size_t n = strftime(buf.data(), buf.size(), pat.c_str(), &tm);
  // strftime returns 0 both when the buffer is too small and when the result is empty. One retry
  // with more room covers the first case; a second 0 yields an empty string.
  if (n == 0 && !pat.empty()) {
    buf.resize(4096 + pat.size() * 64);
    n = strftime(buf.data(), buf.size(), pat.c_str(), &tm);
  }
#pragma GCC diagnostic pop
  buf.resize(n);
  return buf;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  const int64_t v = d.count();
  if (v == 0) return "0s";
  const bool neg = v < 0;
  // The magnitude; the most negative value has no positive twin in int64.
  const uint64_t u = neg ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  // `whole` and a fraction of `prec` digits, the fraction without trailing zeros.
  const auto withFraction = [](uint64_t x, int prec) {
    uint64_t pow = 1;
    for (int i = 0; i < prec; ++i) pow *= 10;
    std::string out = std::to_string(x / pow);
    uint64_t frac = x % pow;
    if (frac != 0) {
      std::string f = std::to_string(frac);
      // Restores zeros lost in the conversion to a number: 1050 with `prec` 3 has the rest 50,
      // padded to "050", and so gives "1.05".
      f.insert(0, static_cast<size_t>(prec) - f.size(), '0');
      while (f.back() == '0') f.pop_back();
      out += '.';
      out += f;
    }
    return out;
  };
  std::string out;
  if (u < 1'000) {
    out = std::to_string(u) + "ns";
  } else if (u < 1'000'000) {
    out = withFraction(u, 3) + "\xc2\xb5s";
  } else if (u < 1'000'000'000) {
    out = withFraction(u, 6) + "ms";
  } else {
    const uint64_t secs = u / 1'000'000'000;
    const uint64_t hours = secs / 3600, minutes = secs / 60 % 60;
    // Seconds within the minute, in nanoseconds: 90.5 s leaves 30,500,000,000 here and prints as
    // "1m30.5s".
    const uint64_t secPart = (secs % 60) * 1'000'000'000 + u % 1'000'000'000;
    if (hours > 0) out += std::to_string(hours) + "h";
    // Zero minutes are still written after hours, so 3600 s is "1h0m0s".
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    out += withFraction(secPart, 9) + "s";
  }
  return neg ? "-" + out : out;
}

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is removed, so "-0" and "+0" are accepted too.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;
  constexpr uint64_t kLimit = uint64_t{1} << 63;  // |most negative|
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return std::nullopt;
    // The whole part.
    uint64_t whole = 0;
    size_t n = 0;
    bool any = false;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      const auto digit = static_cast<uint64_t>(s[n] - '0');
      // Tested before multiplying, so `whole` never passes kLimit and cannot wrap.
      if (whole > (kLimit - digit) / 10) return std::nullopt;
      whole = whole * 10 + digit;
      ++n;
      any = true;
    }
    // The fraction, kept to as many digits as fit.
    uint64_t frac = 0;
    double scale = 1;
    if (n < s.size() && s[n] == '.') {
      ++n;
      bool overflow = false;
      while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        any = true;
        // Digits that would take `frac` beyond kLimit are skipped, not refused.
        if (!overflow && frac <= (kLimit - 9) / 10) {
          frac = frac * 10 + static_cast<uint64_t>(s[n] - '0');
          scale *= 10;
        } else {
          overflow = true;
        }
        ++n;
      }
    }
    // Refuses a lone "." while allowing "1.s" and ".5s".
    if (!any) return std::nullopt;
    s.remove_prefix(n);
    // The unit.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && (s[u] < '0' || s[u] > '9')) ++u;
    // A unit runs up to the next digit or dot, which is how "1h30m" splits into two numbers.
    const std::string_view unitName = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit;
    if (unitName == "ns") {
      unit = 1;
    } else if (unitName == "us" || unitName == "\xc2\xb5s" || unitName == "\xce\xbcs") {
      unit = 1'000;
    } else if (unitName == "ms") {
      unit = 1'000'000;
    } else if (unitName == "s") {
      unit = 1'000'000'000;
    } else if (unitName == "m") {
      unit = 60'000'000'000;
    } else if (unitName == "h") {
      unit = 3'600'000'000'000;
    } else {
      return std::nullopt;  // missing or unknown unit
    }
    if (whole > kLimit / unit) return std::nullopt;
    uint64_t v = whole * unit;
    if (frac > 0) {
      // For "1.5h", 5 * (3.6e12 / 10) adds 1.8e12 ns. Anything below a nanosecond is cut off.
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return std::nullopt;
    }
    total += v;
    if (total > kLimit) return std::nullopt;
  }
  // A total of 2^63 fits only as a negative value, and its positive form cannot be held in int64
  // to be negated, so it is mapped directly.
  if (neg)
    return std::chrono::nanoseconds(total == kLimit ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(total));
  if (total > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

}  // namespace quillo::base
