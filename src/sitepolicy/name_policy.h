// The site-name policy: names that belong to the service, and names that would pass for a
// well-known brand, are not available. It applies to names about to be created, after their
// syntax has been checked.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace quillo::sitepolicy {

// "Site names need at least 4 characters." (a plain sentence).
const Error& errTooShort();
// "That name isn't available." (a plain sentence).
const Error& errUnavailable();

// Checks `name` (trimmed of white space and lower-cased first): errTooShort() when it is shorter
// than `minLen` bytes; errUnavailable() when it is a reserved name, becomes one without its
// dashes or filler words, is a weak brand alone or with filler words, or contains a strong brand
// outside the ordinary words that hold one; otherwise success.
Error CheckNameMin(std::string_view name, size_t minLen);

}  // namespace quillo::sitepolicy
