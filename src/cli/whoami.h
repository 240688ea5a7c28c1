// Who the client acts as, read from the local credential and the claims of its token alone.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/timefmt.h"

namespace quillo::cli {

// The person a token names ("email", "preferred_username", "name", "sub", the first non-empty
// text; else "an unknown user") and its "exp" (the zero time when unset).
std::pair<std::string, base::Time> whoFrom(std::string_view token);

// A short wording of `t` relative to `now`: "at 2025-03-07 14:05 (in 59m0s)",
// "at 2025-03-07 14:05 (already past)" or "on 2025-03-09" from 48 hours on, in local time.
std::string when(const base::Time& t, const base::Time& now = base::Time::now());

}  // namespace quillo::cli
