// Custom domains of sites. A domain name is held by one site at a time, stored lower-cased. It
// moves through verifying, verified and certificate pending to live, one step every
// `Config::domainStep` seconds from when it was added; once the control surface sets its status
// (and error), it stays there.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "emulator/core/store.h"

namespace quillo::emulator {

class Server;

// How many domains one site may have.
inline constexpr int64_t kDomainLimit = 5;

struct Domain {
  std::string name;  // lower-cased
  std::string siteID;
  std::string txtName, txtValue, cnameTarget;
  int64_t createdAt = 0;
  std::string status;  // set by the control surface; empty while the clock decides
  std::string error;
};

Error createDomainsSchema(Store& store);

// The name as stored: lower-cased letter by letter; empty when it is not a domain name (1 to 253
// characters, at least two dot-separated labels of 1 to 63, letters, digits and inner dashes).
std::string domainName(const std::string& given);

std::vector<Domain> domainsOf(Store& store, const std::string& siteID);
std::optional<Domain> domainByName(Store& store, const std::string& name);
Error addDomain(Store& store, const Domain& d);
// False when the site has no such domain.
Result<bool> removeDomain(Store& store, const std::string& siteID, const std::string& name);
// Fixes the status (a "STATUS_..." name) and error; false when there is no such domain.
Result<bool> setDomainStatus(Store& store, const std::string& name, const std::string& status,
                             const std::string& error);
// Moves the domain's start back by `seconds`, as if it had been added that much earlier.
Result<bool> ageDomain(Store& store, const std::string& name, int64_t seconds);

// The `Domain` message; the status follows the clock unless it was set.
nlohmann::ordered_json domainJSON(const Server& s, const Domain& d);

}  // namespace quillo::emulator
