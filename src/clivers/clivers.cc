/*
 * Reads, recognises and orders version texts. Parse is the lenient reader and Less compares what
 * it yields, while IsRelease tests the raw text by pattern, so "v0.0.17" parses but is not a
 * release.
 */
#include "clivers/clivers.h"

#include <array>
#include <charconv>

#include <re2/re2.h>

#include "base/strings.h"

namespace quillo::clivers {
namespace {

// One part: decimal digits only (no sign, no blanks), and within range.
std::optional<int64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    // Needed because from_chars by itself accepts a leading minus sign.
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // A part too large for int64_t ends here as an error instead of wrapping round.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<Version> Parse(std::string_view text) {
  std::string_view s = base::trimSpace(text);
  if (s.starts_with('v')) s.remove_prefix(1);
  if (auto dash = s.find('-'); dash != std::string_view::npos) s = s.substr(0, dash);

  std::array<int64_t, 3> parts{};
  // With "1.2" the second round finds no "." although a third part is due, and the text is
  // refused.
  for (size_t i = 0; i < parts.size(); ++i) {
    size_t dot = s.find('.');
    bool last = i + 1 == parts.size();
    // The last part must hold no further "."; the others must end at one.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(s.substr(0, dot));
    if (!n) return std::nullopt;
    parts[i] = *n;
    if (!last) s.remove_prefix(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

bool IsRelease(std::string_view text) {
  static const RE2 form("^[0-9]+\\.[0-9]+\\.[0-9]+$");
  return RE2::FullMatch(text, form);
}

bool Less(std::string_view a, std::string_view b) {
  auto va = Parse(a);
  auto vb = Parse(b);
  // Compares as numbers, major first, so 0.0.9 is older than 0.0.17.
  return va && vb && *va < *vb;
}

}  // namespace quillo::clivers
