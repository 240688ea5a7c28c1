// Who may open a site, as the emulator keeps it beyond the site's own rule columns: the
// tenants' access policies (seeded with two on a tenant's first listing), each site's access
// requests and sign-in identity, the sign-in images stored by SHA-256, and whether a site
// ignores the access rules and identities that deploys bring in files.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "emulator/core/store.h"
#include "emulator/records/sites.h"

namespace quillo::emulator {

struct AccessPolicy {
  std::string id;
  std::string tenantID;
  std::string name;
  bool isDefault = false;
  AccessRule rule;
  nlohmann::json requests = nlohmann::json::object();  // {"enabled","expiryDays"} as stored
  int32_t pendingRequests = 0;
};

// The tenant's policies in their order of creation; a tenant listed for the first time gets the
// two seeded policies first.
std::vector<AccessPolicy> policiesOf(Store& store, const std::string& tenantID);
std::optional<AccessPolicy> policyByID(Store& store, const std::string& tenantID,
                                       const std::string& id);
// Adds a policy to the tenant (after the seeded ones, which are made first when the tenant has
// none yet). With `replace`, the tenant's policies are removed first and none are seeded.
Result<AccessPolicy> addPolicy(Store& store, AccessPolicy p, bool replace);
Error removePolicies(Store& store, const std::string& tenantID);

// The policy's JSON form, with the names of the sites that use it.
nlohmann::ordered_json policyJSON(Store& store, const AccessPolicy& p);

// Sets the site's own rule (and its access requests, none when null); the site leaves its policy.
Error setSiteRule(Store& store, const Site& site, const AccessRule& rule,
                  const nlohmann::json& requests);
// Makes the site follow the policy; its rule columns show the policy's rule.
Error setSitePolicy(Store& store, const Site& site, const AccessPolicy& p);
Error setSiteIdentity(Store& store, const Site& site, const nlohmann::json& identity);

// True when the site keeps its own access rule, identity and settings when a deploy brings them
// in files: its saved serving settings say so, or the control surface set it.
bool ignoresConfigFiles(Store& store, const Site& site);
Error setIgnoresConfigFiles(Store& store, const Site& site, bool ignore);

struct SignInImage {
  std::string sha256, type, tenantID, siteName, kind;
  int64_t size = 0;
};
Error storeImage(Store& store, const SignInImage& img, const std::string& bytes);
std::optional<SignInImage> imageBySha(Store& store, const std::string& sha256);

// Adds the site's "accessPolicyName", "identity" and "requests" members to its JSON form.
void addAccessMembers(Store& store, nlohmann::ordered_json& siteJSON, const Site& site);

}  // namespace quillo::emulator
