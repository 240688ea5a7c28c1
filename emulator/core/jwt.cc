/*
 * Builds and checks three-part tokens under one shared secret. verifyJWT recomputes the HMAC over
 * the first two parts exactly as received, and decodes and parses them only once it matches. Each
 * failed check gives the same empty result, so a caller can't tell which one it was.
 */
#include "emulator/core/jwt.h"

#include "base/encoding.h"
#include "base/json.h"
#include "emulator/core/crypto.h"

namespace quillo::emulator {

std::string signJWT(const nlohmann::json& claims, std::string_view secret) {
  std::string head = base::base64URLEncode(R"({"alg":"HS256","typ":"JWT"})");
  std::string body = base::base64URLEncode(claims.dump());
  std::string signing = head + "." + body;
  return signing + "." + base::base64URLEncode(hmacSha256(secret, signing));
}

std::optional<nlohmann::json> verifyJWT(std::string_view token, std::string_view secret) {
  size_t a = token.find('.');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = token.find('.', a + 1);
  if (b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view signing = token.substr(0, b);
  auto sig = base::base64URLDecode(token.substr(b + 1));
  if (!sig || !equalConstantTime(*sig, hmacSha256(secret, signing))) return std::nullopt;
  auto head = base::base64URLDecode(token.substr(0, a));
  auto body = base::base64URLDecode(token.substr(a + 1, b - a - 1));
  if (!head || !body) return std::nullopt;
  auto h = base::parseOrDiscard<nlohmann::json>(*head);
  // The is_object test must come first, since value() throws on any other JSON type.
  if (!h.is_object() || h.value("alg", "") != "HS256") return std::nullopt;
  auto claims = base::parseOrDiscard<nlohmann::json>(*body);
  if (!claims.is_object()) return std::nullopt;
  return claims;
}

}  // namespace quillo::emulator
