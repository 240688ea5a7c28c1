// Comparison of names without regard to case, with full Unicode case folding: "STRASSE" and
// "straße" are equal, so are "ΣΊΣΥΦΟΣ" and "σίσυφος".
#pragma once

#include <string>
#include <string_view>

namespace quillo::config {

// True when `a` and `b` are equal after full case folding. Invalid UTF-8 is compared byte for
// byte.
bool equalFold(std::string_view a, std::string_view b);

// `s` lower-cased letter by letter with the Unicode tables ("BÜCHER.de" gives "bücher.de").
// Invalid UTF-8 gets only its ASCII letters lower-cased.
std::string lowerText(std::string_view s);

}  // namespace quillo::config
