// "domains": a site's own domain names. add registers one and prints the DNS records to create,
// ls shows where each stands, rm takes one off.
#pragma once

#include <ostream>
#include <string_view>

#include "api/domains.h"

namespace quillo::cli {

// Prints the DNS records that a newly added domain needs: TXT, CNAME, and an A record when the
// service offers an ingress address.
void records(std::ostream& out, const api::Domain& d);

// The word shown for a domain status; an unknown status is shown as it came.
std::string_view statusWord(std::string_view status);

}  // namespace quillo::cli
