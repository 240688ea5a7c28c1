// Sites and their deploys as the emulator records them, and the site's JSON form (the service's
// `Site` message in the proto3 JSON mapping: default values left out).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "emulator/core/store.h"

namespace quillo::emulator {

struct AccessRule {
  std::string mode = "MODE_PUBLIC";
  std::vector<std::string> emails;
  std::vector<std::string> domains;
};

struct Site {
  std::string id;
  std::string name;
  std::string tenantID;
  AccessRule access;
  std::string policyID;
  std::string settings;  // saved serving settings, wire form as JSON text; empty when none
  std::string liveDeployID;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::string serving = "SERVING_OK";  // whether visitors get it (see site_state.h)
  std::string blockedReason;           // why not, when serving is not ok
  // Set when the site is served under a path of another site (see mounts.h).
  std::string mountShell, mountPrefix;
};

struct Deploy {
  std::string id;
  std::string siteID;
  std::string state;  // "STATE_UPLOADING", "STATE_READY", "STATE_FAILED"
  int64_t createdAt = 0;
  int64_t fileCount = 0;
  int64_t totalBytes = 0;
  std::string message;
  std::string sourceRef;
  std::string createdBy;
};

// 1 to 40 characters matching ^[a-z0-9]+(-[a-z0-9]+)*$.
bool validSiteName(const std::string& name);
inline constexpr const char* kNameRule =
    "Site names use 1-40 lowercase letters, digits and single dashes, and start and end with a "
    "letter or digit.";

// Reads an access rule from its JSON form; nothing with `why` set when it is malformed.
std::optional<AccessRule> accessFromJSON(const nlohmann::json& j, std::string& why);

std::optional<Site> siteByName(Store& store, const std::string& name);
// The site when it exists in `tenant`; another tenant's site counts as missing.
std::optional<Site> siteInTenant(Store& store, const std::string& tenant, const std::string& name);
// The name of the site with this ID.
std::optional<std::string> siteNameByID(Store& store, const std::string& siteID);
std::vector<Site> sitesOf(Store& store, const std::string& tenantID);
// Records a new site; fails when the name is taken (`taken` is then set).
Result<Site> createSite(Store& store, Site site, bool& taken);
Error setLiveDeploy(Store& store, const std::string& siteID, const std::string& deployID);

std::optional<Deploy> deployOf(Store& store, const std::string& siteID,
                               const std::string& deployID);
Result<Deploy> addDeploy(Store& store, Deploy d);

// The site's JSON form with its access members read from `store`; `base` is the emulator's bare
// address, beside which every site has a host name of its own (serve/site_addresses.h).
nlohmann::ordered_json siteJSON(Store& store, const Site& site, const std::string& base);

}  // namespace quillo::emulator
