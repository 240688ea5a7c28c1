// Release versions: three non-negative whole numbers, major.minor.patch. A leading "v" and a
// pre-release tag ("-rc1") are accepted and ignored, so "v0.0.17-rc1" reads as 0.0.17.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillo::clivers {

struct Version {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Reads `text`: white space trimmed, one leading "v" dropped, everything from the first "-" on
// dropped, then exactly three "."-separated decimal numbers. Anything else gives nullopt.
std::optional<Version> Parse(std::string_view text);

// True for the exact text of a release: three decimal numbers joined by ".", nothing else (no
// "v", no blanks, no tag), as "/latest" answers and as a release build calls itself.
bool IsRelease(std::string_view text);

// True when `a` is older than `b`. False when either does not parse, and for equal versions.
bool Less(std::string_view a, std::string_view b);

}  // namespace quillo::clivers
