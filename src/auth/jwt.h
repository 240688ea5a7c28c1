// The claims of a JSON Web Token, read without checking its signature: the program only shows
// them (who is signed in, until when); the service is the one that checks tokens.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/timefmt.h"

namespace quillo::auth {

// The claims of a JWT (unverified), or nullopt.
std::optional<base::Json> jwtClaims(std::string_view token);
// The point in time a positive numeric claim holds, in local time; else the zero time.
base::Time jwtTime(std::string_view token, std::string_view claim);

}  // namespace quillo::auth
