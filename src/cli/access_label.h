// The plain words for an access rule, as plans and the access commands print it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/access_rule.h"

namespace quillo::cli {

// "Public", "Anyone signed in", "Specific emails (a, b, anyone at d)" for the emails mode (the
// addresses, then "anyone at " each domain, joined by ", "); for every other mode (members,
// unspecified, empty) "Your organization" when the run acts in an organization
// (`inOrganization`), else "Only you".
std::string accessLabel(std::string_view mode, const std::vector<std::string>& emails,
                        const std::vector<std::string>& domains, bool inOrganization);
std::string accessLabel(const api::AccessRule& rule, bool inOrganization);

}  // namespace quillo::cli
