// The functions the tools share: site-name checks, the access-mode words, and the reads of a
// site and its deploys. Every request goes through `API`; nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/api.h"
#include "api/deploys.h"
#include "api/sites.h"
#include "base/error.h"
#include "mcptools/records.h"

namespace quillo::mcptools {

// The client's own site-name rules, with its messages: checkName for any name, checkNewName
// (the name policy with a minimum length of 1 besides) for a site about to be made.
Error checkName(std::string_view name);
Error checkNewName(std::string_view name);

// The service's access mode as a word: MODE_EMAILS "emails", MODE_PUBLIC "public",
// MODE_MEMBERS "org", MODE_SIGNED_IN "signed_in"; any other loses a leading "MODE_" and is
// lower-cased ("" stays "").
std::string modeName(std::string_view mode);

// A word as the service's access mode: lower-cased, "-" read as "_"; "org" and "members"
// MODE_MEMBERS, "emails", "public", "signed_in" their modes. Anything else fails with
// "unknown mode %q: use public, signed_in, org or emails" (the word as given).
Result<std::string> apiMode(std::string_view word);

// True when `err` is, or wraps, a refusal by the service with `status`.
bool hasStatus(const Error& err, int status);

// checkName, then the site; a 404 becomes "no site named %q (list_sites shows yours)".
Result<api::Site> getSite(api::API& api, const std::string& name);

// The site's newest `count` deploys and its live deploy ID.
Result<api::ListDeploysResponse> deploys(api::API& api, const std::string& name, int64_t count);

// A deploy as a tool reports it; `live` when `liveID` is not empty and is the deploy's.
DeployInfo info(const api::Deploy& d, const std::string& liveID);

// The access of a site as site_status and get_access report it.
Access accessOf(const api::Site& site);

}  // namespace quillo::mcptools
