// Points in time and durations, and their text forms: RFC 3339 time stamps (as the credentials
// file and the service's answers carry them) and durations written like "1h2m3s" or "1.5s".
//
// A Time is an instant (whole seconds since the Unix epoch plus nanoseconds) together with the
// zone offset it is shown in. The zero value is the instant 0001-01-01T00:00:00Z, which stands for
// "unset". Times from year 1 to 9999 format and parse exactly. Times are plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::base {

class Time {
 public:
  Time() = default;  // the zero time

  // The current time, in the local zone offset.
  static Time now();
  // The instant `seconds` after the epoch, in the local zone offset of that instant.
  static Time fromUnix(int64_t seconds);
  // The instant `ns` nanoseconds after the epoch, shown with `offsetSeconds` east of UTC.
  static Time fromUnixNanos(int64_t ns, int offsetSeconds);
  // The instant `seconds` + `nanos` (0 to 999,999,999) after the epoch, with `offsetSeconds`.
  static Time fromUnixParts(int64_t seconds, int32_t nanos, int offsetSeconds);

  // True for the zero instant, whatever the offset.
  bool isZero() const;
  // Whole seconds since the epoch (rounded down) and the nanoseconds beyond them.
  int64_t unix() const { return sec_; }
  int32_t nanos() const { return nsec_; }
  // Nanoseconds since the epoch; meaningful only for the years 1678 to 2261.
  int64_t unixNanos() const;
  // The zone offset in seconds east of UTC.
  int offset() const { return off_; }

  Time addSeconds(int64_t s) const;
  Time add(std::chrono::nanoseconds d) const;
  // The same instant shown with another offset.
  Time withOffset(int offsetSeconds) const;

  bool before(const Time& o) const;
  bool after(const Time& o) const;
  bool equal(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }  // by instant
  // This instant minus `earlier`, saturated to the range of nanoseconds.
  std::chrono::nanoseconds since(const Time& earlier) const;

  // RFC 3339 in the time's own offset ("Z" for 0, else +hh:mm or -hh:mm), with as many fraction
  // digits as the value needs (none for whole seconds): "2025-03-01T09:30:00.25+01:00".
  std::string rfc3339() const;
  // Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" and keeps the offset; a fraction of
  // more than nine digits is cut to nine. nullopt for anything else, including dates that do not
  // exist.
  static std::optional<Time> parseRFC3339(std::string_view s);
  // The time formatted with a strftime pattern, in its own offset (for display).
  std::string format(std::string_view pattern) const;

 private:
  static constexpr int64_t kZeroSec = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t sec_ = kZeroSec;
  int32_t nsec_ = 0;
  int32_t off_ = 0;
};

// A duration as hours, minutes and seconds with a decimal fraction ("1h2m3s", "1m30s", "1.5s",
// "1h0m0s"), or below one second in ms, µs or ns ("300ms", "1.5µs", "7ns"); "0s" for zero; a
// leading "-" when negative.
std::string formatDuration(std::chrono::nanoseconds d);

// Reads a signed sequence of decimal numbers, each with a unit: "300ms", "1.5s", "1h30m", "-2m",
// ".5h"; the units are ns, us, µs, ms, s, m, h. "0" alone is zero. nullopt for an empty text, a
// number without unit, an unknown unit or a value beyond the range of nanoseconds.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

}  // namespace quillo::base
