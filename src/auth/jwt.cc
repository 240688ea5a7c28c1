/*
 * Reads a token's claims by splitting it at the dots, decoding the middle part from base64url and
 * parsing that as a JSON object. jwtTime builds on jwtClaims, and an unreadable token, a missing
 * claim or an unusable value gives the zero time.
 */
#include "auth/jwt.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/encoding.h"

namespace quillo::auth {

std::optional<base::Json> jwtClaims(std::string_view token) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  std::string_view payload = parts[1];
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  auto bytes = base::base64URLDecode(payload);
  if (!bytes) return std::nullopt;
  auto parsed = base::parseJSON(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return *parsed;
}

base::Time jwtTime(std::string_view token, std::string_view claim) {
  auto claims = jwtClaims(token);
  if (!claims) return base::Time();
  auto it = claims->find(claim);
  if (it == claims->end() || !it->is_number()) return base::Time();
  double v = it->get<double>();
  // Written as a negation so that NaN is refused too; the upper bound keeps the cast to int64_t in
  // range.
  if (!(v > 0) || v > 253402300799.0) return base::Time();
  return base::Time::fromUnix(static_cast<int64_t>(std::floor(v)));
}

}  // namespace quillo::auth
