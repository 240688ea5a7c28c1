// The life of a deploy as the service speaks it: PlanDeploy, BeginDeploy, FinishDeploy,
// ActivateDeploy and ListDeploys, with the `Deploy` record and its change summaries. 64-bit
// counts are read from numbers or digit strings and sent as plain numbers; serving settings are
// JSON text, sent as the JSON value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/access_rule.h"
#include "api/sites.h"
#include "base/error.h"
#include "base/json.h"

namespace quillo::api {

// One file of a deploy: {"path", "sha256", "size"}.
struct DeployFile {
  std::string Path;    // "path": relative to the site's root, "/" separators
  std::string Sha256;  // "sha256": lower-case hexadecimal
  int64_t Size = 0;    // "size"
};

struct FileChanges {
  std::vector<std::string> Added, Changed, Removed;            // "added", "changed", "removed"
  int32_t AddedCount = 0, ChangedCount = 0, RemovedCount = 0;  // "addedCount", ...
};

struct SettingChange {
  std::string Field, Before, After;  // "field", "before", "after"
};

struct DeployChanges {
  FileChanges Files;                    // "files"
  std::vector<SettingChange> Settings;  // "settings"
  std::string BaseDeployID;             // "baseDeployId"
};

struct Deploy {
  std::string DeployID;        // "deployId"
  std::string SiteID;          // "siteId"
  std::string CreatedBy;       // "createdBy"
  int64_t FileCount = 0;       // "fileCount"
  int64_t TotalBytes = 0;      // "totalBytes"
  std::string SourceRef;       // "sourceRef"
  std::string Message;         // "message"
  std::string CreatedAt;       // "createdAt"
  std::string State;           // "state": "STATE_UPLOADING", "STATE_READY", "STATE_FAILED"
  std::string PreviewURL;      // "previewUrl"
  std::string SettingsSource;  // "settingsSource"
  DeployChanges Changes;       // "changes"
  std::string ActorKind;       // "actorKind"
  std::string ActorName;       // "actorName"
};

struct PlanDeployRequest {
  std::vector<DeployFile> Files;               // "files": always
  std::string Settings;                        // "settings": JSON text; sent when non-empty
  std::string SettingsSource;                  // "settingsSource": sent with "settings"
  std::optional<AccessRule> Access;            // "access"
  bool Live = false;                           // "live": always
  bool Create = false;                         // "create": always
  std::optional<AccessRule> AccessForNewSite;  // "accessForNewSite"
};

struct PlanDeployResponse {
  bool SiteExists = false;                     // "siteExists"
  std::string LiveDeployID;                    // "liveDeployId"
  std::string LiveCreatedAt;                   // "liveCreatedAt"
  FileChanges Files;                           // "files"
  int64_t FileCount = 0;                       // "fileCount"
  int64_t TotalBytes = 0;                      // "totalBytes"
  int64_t UploadBytes = 0;                     // "uploadBytes"
  int64_t ReusedBytes = 0;                     // "reusedBytes"
  std::string Settings;                        // "settings" as JSON text
  std::string SettingsSource;                  // "settingsSource"
  bool ConfigIgnored = false;                  // "configIgnored"
  std::vector<SettingChange> SettingsChanges;  // "settingsChanges"
  AccessRule AccessBefore;                     // "accessBefore"
  AccessRule AccessAfter;                      // "accessAfter"
  std::string HomePage;                        // "homePage"
  bool GoesLive = false;                       // "goesLive"
  std::string Plan;                            // "plan": the name of the user's plan
  int64_t StorageBefore = 0;                   // "storageBefore"
  int64_t StorageAfter = 0;                    // "storageAfter"
  int64_t StorageLimit = 0;                    // "storageLimit"
  int64_t DeployLimit = 0;                     // "deployLimit"
  int64_t SitesUsed = 0;                       // "sitesUsed"
  int64_t SitesLimit = 0;                      // "sitesLimit"
  std::vector<std::string> Problems;           // "problems": reasons the deploy would be refused
  std::vector<std::string> Warnings;           // "warnings"
  std::string Fingerprint;                     // "fingerprint"
};

struct BeginDeployRequest {
  std::vector<DeployFile> Files;  // "files"
  std::string SourceRef;          // "sourceRef": always (may be empty)
  std::string Message;            // "message": always (may be empty)
  std::string Settings;           // "settings": JSON text; sent when non-empty
  std::string SettingsSource;     // "settingsSource": sent with "settings"
};

struct BeginDeployResponse {
  std::string DeployID;                 // "deployId"
  std::vector<std::string> Missing;     // "missing": SHA-256 of contents the service lacks
  std::vector<std::string> UploadURLs;  // "uploadUrls": where the packs go
  bool ConfigIgnored = false;           // "configIgnored"
  std::string SettingsSource;           // "settingsSource"
};

struct FinishDeployRequest {
  bool Activate = false;                 // "activate"
  std::vector<std::string> ChunkSha256;  // "chunkSha256": null when empty
};

struct FinishDeployResponse {
  api::Deploy Deploy;  // "deploy"
  api::Site Site;      // "site"
};

struct ActivateDeployResponse {
  api::Site Site;  // "site"
};

struct ListDeploysResponse {
  std::vector<api::Deploy> Deploys;  // "deploys": newest first
  std::string LiveDeployID;          // "liveDeployId"
};

void decode(base::JsonReader& r, DeployFile& f);
void decode(base::JsonReader& r, FileChanges& f);
void decode(base::JsonReader& r, SettingChange& c);
void decode(base::JsonReader& r, DeployChanges& c);
void decode(base::JsonReader& r, Deploy& d);
void decode(base::JsonReader& r, PlanDeployResponse& p);
void decode(base::JsonReader& r, BeginDeployResponse& b);
void decode(base::JsonReader& r, FinishDeployResponse& f);
void decode(base::JsonReader& r, ActivateDeployResponse& a);
void decode(base::JsonReader& r, ListDeploysResponse& l);

base::Json toJSON(const DeployFile& f);
base::Json toJSON(const std::vector<DeployFile>& files);
// Fail only when the settings text is not valid JSON.
Result<base::JsonMap> toBody(const PlanDeployRequest& p);
Result<base::JsonMap> toBody(const BeginDeployRequest& b);
base::JsonMap toBody(const FinishDeployRequest& f);
// ActivateDeploy sends an empty object.

}  // namespace quillo::api
