// Access tokens of the emulated sign-in server: compact JWTs signed with HS256 under the
// emulator's own secret (made at the first start of a data folder, never built in).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillo::emulator {

// The compact form header.claims.signature of `claims` signed with HMAC-SHA256 under `secret`.
std::string signJWT(const nlohmann::json& claims, std::string_view secret);

// The claims of `token` when it is a well-formed HS256 JWT whose signature `secret` made;
// nothing otherwise. Lifetimes are not checked here: the caller reads "exp".
std::optional<nlohmann::json> verifyJWT(std::string_view token, std::string_view secret);

}  // namespace quillo::emulator
