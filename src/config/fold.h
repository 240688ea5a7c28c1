// Comparison of names without regard to case, with full Unicode case folding: "STRASSE" and
// "straße" are equal, so are "ΣΊΣΥΦΟΣ" and "σίσυφος".
#pragma once

#include <string_view>

namespace quillo::config {

// True when `a` and `b` are equal after full case folding. Invalid UTF-8 is compared byte for
// byte.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace quillo::config
