// Sites as the service describes them, and the site operations: ListSites, CreateSite, GetSite.
// Enumerations are kept as the names of their values, time stamps as their RFC 3339 text, and
// serving settings as JSON text (read with the settings record's own reader).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/access_rule.h"
#include "api/identity.h"
#include "base/json.h"

namespace quillo::api {

// `SettingsSource`: where a deploy's settings, access rule or identity came from.
inline constexpr const char* kSourceUnspecified = "SETTINGS_SOURCE_UNSPECIFIED";
inline constexpr const char* kSourceConfigFlag = "SETTINGS_SOURCE_CONFIG_FLAG";
inline constexpr const char* kSourceFolderFile = "SETTINGS_SOURCE_FOLDER_FILE";
inline constexpr const char* kSourceSite = "SETTINGS_SOURCE_SITE";
inline constexpr const char* kSourceDefault = "SETTINGS_SOURCE_DEFAULT";

struct MountedIn {
  std::string ShellName;  // "shellName": the site that holds this one
  std::string Prefix;     // "prefix": the path under it, without slashes
  std::string URL;        // "url": this site's address under the shell
};

struct SiteShown {
  std::string Name;                     // "name"
  std::string Color;                    // "color"
  std::string IconSha256;               // "iconSha256"
  std::string IconType;                 // "iconType"
  std::shared_ptr<SiteShown> Defaults;  // "defaults"; null when absent
};

struct Site {
  std::string SiteID;          // "siteId"
  std::string Name;            // "name"
  std::string TenantID;        // "tenantId"
  AccessRule Access;           // "access"
  std::string LiveDeployID;    // "liveDeployId": empty until a deploy has gone live
  std::string URL;             // "url"
  std::string CreatedAt;       // "createdAt"
  std::string UpdatedAt;       // "updatedAt"
  std::string Settings;        // "settings": saved serving settings as JSON text; empty when absent
  std::string Serving;         // "serving": "SERVING_OK", "SERVING_OVER_BANDWIDTH", ...
  std::string AccessPolicyID;  // "accessPolicyId"
  std::string AccessPolicyName;      // "accessPolicyName"
  SiteIdentity Identity;             // "identity"
  RequestSettings Requests;          // "requests"
  std::string BlockedReason;         // "blockedReason"
  std::optional<MountedIn> Mounted;  // "mountedIn": set when served under a path of another site
  SiteShown Shown;                   // "shown"
};

// Only inside GetSiteResponse; the program does not use it.
struct AccessRequest {
  std::string RequestID, SiteName, PolicyName, RequesterID, RequesterName, RequesterEmail, Note;
  std::string Status;  // "STATUS_PENDING", ...
  std::string CreatedAt, DecidedAt, ExpiresAt;
  std::vector<std::string> CoversSites;
  bool CanAnswer = false;
  int32_t DefaultExpiryDays = 0;
};

struct ListSitesResponse {
  std::vector<Site> Sites;  // "sites"
  std::string URLTemplate;  // "urlTemplate"
};

// Sent as "name" alone, or with either "policyId" or "access" (mode, emails, domains).
struct CreateSiteRequest {
  std::string Name;
  std::optional<std::string> PolicyID;
  std::optional<AccessRule> Access;
};

struct CreateSiteResponse {
  api::Site Site;  // "site"
};

struct GetSiteResponse {
  api::Site Site;                     // "site"
  std::string LiveSettings;           // "liveSettings" as JSON text
  std::string LiveSettingsSource;     // "liveSettingsSource"
  bool CanRemoveBadge = false;        // "canRemoveBadge"
  std::string Role;                   // "role": "SITE_ROLE_OWNER", ...
  std::vector<AccessRequest> Grants;  // "grants"
};

void decode(base::JsonReader& r, MountedIn& m);
void decode(base::JsonReader& r, SiteShown& s);
void decode(base::JsonReader& r, Site& s);
void decode(base::JsonReader& r, AccessRequest& a);
void decode(base::JsonReader& r, ListSitesResponse& l);
void decode(base::JsonReader& r, CreateSiteResponse& c);
void decode(base::JsonReader& r, GetSiteResponse& g);

base::JsonMap toBody(const CreateSiteRequest& c);

}  // namespace quillo::api
