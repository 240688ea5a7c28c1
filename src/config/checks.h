// The small checks on deploy inputs that several commands share: access words, "policy:" values,
// site-name syntax, and the policy for names about to be created.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/strings.h"

namespace quillo::config {

using base::lower;
using base::splitList;

// The service's mode name for an access word, case ignored and "_" read as "-": "public" gives
// "MODE_PUBLIC", "signed-in" "MODE_SIGNED_IN", "org", "members", "only-me" and "private"
// "MODE_MEMBERS", "emails" "MODE_EMAILS". Anything else fails with
// "unknown access %q: use public, signed_in, org or emails" (the text as given). A "policy:"
// value is not an access word; test policyName first.
Result<std::string> accessMode(std::string_view access);

// For a text that begins with "policy:" (case ignored), the rest trimmed of white space and true;
// otherwise empty text and false.
std::pair<std::string, bool> policyName(std::string_view access);

// Success when `name` is 1 to 40 bytes of lower-case letters and digits in groups joined by
// single dashes; else "bad site name %q: 1-40 characters, lowercase letters, digits and single
// dashes (like my-site)".
Error checkName(std::string_view name);

// checkName, then the name policy for new sites; a policy refusal comes back as
// "%q: <the policy's sentence>" wrapping the policy's error, so that callers can still compare
// it with sitepolicy::errUnavailable().
Error checkNewName(std::string_view name);

}  // namespace quillo::config
