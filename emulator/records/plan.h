// The plan of a deploy: what it would change against the site as it is served now. PlanDeploy
// answers it whole; BeginDeploy uses the same pieces (the file list check, the settings
// resolution, the changes against the live deploy).
//
// What the plan computes, member by member (all byte counts are the files' declared sizes):
//  - "siteExists": the site exists in the tenant. A missing site is a 404 unless the request has
//    "create" true; then it is planned as a new site with nothing live.
//  - "liveDeployId", "liveCreatedAt": the site's live deploy, when it has one.
//  - "files": the paths of the request against the live deploy's files (nothing live: every
//    path is added): "added" (not in the live deploy), "changed" (same path, other SHA-256),
//    "removed" (in the live deploy only), each sorted by path, with their counts.
//  - "fileCount", "totalBytes": the request's files and the sum of their sizes.
//  - "uploadBytes": the size of each distinct content (by SHA-256) that the object store does
//    not hold, counted once however many files share it; "reusedBytes" = totalBytes − uploadBytes.
//  - "settings", "settingsSource": the settings the deploy would be served with. The request's
//    settings (source as sent, SETTINGS_SOURCE_FOLDER_FILE when sent without one), unless the
//    site ignores config files (its saved settings say ignoreConfigFiles, or the control
//    surface set it) — then the site's settings as without any (see below) and
//    "configIgnored" true ("configIgnored" is false whenever the request sent no settings).
//    Without settings in the request: the site's saved settings (SETTINGS_SOURCE_SITE) or the
//    defaults (SETTINGS_SOURCE_DEFAULT). Settings sent are checked with the client's own
//    reading and rules first; settings it would refuse are a 400.
//  - "settingsChanges": those settings against the ones the site serves now (the live
//    deploy's; with nothing live, the saved settings or the defaults), see settingChanges.
//  - "accessBefore": the site's rule now (a new site: an empty rule, since nobody can open it
//    yet). "accessAfter": the request's "access" when given, else the rule now; for a new site
//    "accessForNewSite" when given, else the rule a new site gets (public).
//  - "homePage": "/" + the first name of the settings' index list that is a file at the root of
//    the deploy; empty when none is.
//  - "goesLive": the request's "live".
//  - "plan", "storageBefore", "storageLimit": the tenant's plan name and storage limit, and the
//    sizes of the distinct contents of its ready deploys. "storageAfter" adds the sizes of the
//    request's distinct contents that those deploys don't hold.
//  - "problems" (each stops the deploy): no files; more than 20,000 files; a path of more than
//    1024 characters; a file over 50 MiB; storage after over the limit; content that would need
//    more than 16 packs; a new site whose name another tenant holds.
//  - "warnings": spa on without an index.html at the root.
//  - A malformed file list (not a list, a path that is not a text or appears twice, a hash that
//    is not 64 lower-case hex digits, a size that is not a whole number from 0) is a 400, not
//    a problem. Plan values are 64-bit counts as strings of digits, the file counts plain
//    numbers.
//  - "fingerprint": hex SHA-256 over a canonical text of the site name and tenant, whether the
//    site exists, the live deploy ID, whether it goes live, the settings and their source, both
//    access rules and the sorted file list (path, SHA-256, size). Any change of the files, the
//    live deploy, the settings or the access changes it.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "emulator/records/deploy_settings.h"
#include "emulator/records/deploys.h"
#include "emulator/records/sites.h"

namespace quillo::emulator {

class Server;

// The "files" member of a plan or begin request. Nothing, with `why` set, when it is not a
// list, an entry lacks a text path, a path appears twice, a hash is not 64 lower-case hex digits
// or a size is not a whole number from 0. The limits of the service (count, path length, size)
// are not checked here.
std::optional<std::vector<DeployFile>> filesFromJSON(const nlohmann::json& j, std::string& why);
// The members of one entry of a file list, as found: a text member's value, or null when the
// member is missing or not a text; the "size" member whatever it holds, or null when missing.
struct FileFields {
  const std::string* path = nullptr;
  const std::string* sha256 = nullptr;
  const nlohmann::json* size = nullptr;
};
// The checks of entry `i` of a file list, in filesFromJSON's order: fills `d`, or sets `why` and
// returns false. Whether a path repeats is left to the caller.
bool checkFile(size_t i, const FileFields& f, DeployFile& d, std::string& why);
// The end of reading a file list: `read` holds the entries before the first one that failed (then
// `failed`, and `why` says why) or every entry. The first fault in entry order wins, a repeated
// path included.
std::optional<std::vector<DeployFile>> endFileList(std::vector<DeployFile> read, bool failed,
                                                   std::string& why);
// The number of Unicode characters of a UTF-8 text.
size_t charCount(const std::string& text);

// The settings a deploy gets, from what the request sent (`sent`, with its source) and the site.
struct ResolvedSettings {
  ServingSettings serving;
  std::string source;
  bool configIgnored = false;
  bool fromRequest = false;  // the request's settings are the ones used
};
ResolvedSettings resolveSettings(Store& store, const std::optional<Site>& site,
                                 const std::optional<ServingSettings>& sent,
                                 const std::string& sentSource);
// The settings the site serves now: its live deploy's, or its saved ones, or the defaults.
ServingSettings servingNow(Store& store, const std::optional<Site>& site);

// How many paths each list of `FileChanges` names. The counts are always whole; the lists stop
// here so that a plan of 20,000 files with 1,024-character paths stays well within the 8 MiB a
// client reads of an answer (three full lists of such paths would be 60 MB).
inline constexpr size_t kMaxListedPaths = 1000;

// `FileChanges` of `files` against the live deploy's `live`: each list in path order, cut at
// kMaxListedPaths.
nlohmann::ordered_json fileChanges(const std::vector<DeployFile>& live,
                                   const std::vector<DeployFile>& files);
// `SettingChange` list in JSON.
nlohmann::ordered_json changesJSON(const std::vector<SettingChange>& changes);

// The number of packs the client's pack builder could need for contents of these sizes, in
// this order (each pack at most 128 MiB, a larger content alone in its own pack).
size_t packsFor(const std::vector<int64_t>& sizes);

// The rule in its JSON form.
nlohmann::ordered_json accessJSON(const AccessRule& a);

struct PlanRequest {
  std::vector<DeployFile> files;
  std::optional<ServingSettings> settings;
  std::string settingsSource;
  std::optional<AccessRule> access, accessForNewSite;
  bool live = false, create = false;
};

// The whole PlanDeploy answer (see the list at the top of this file). `site` is empty for a new
// site; `nameTaken` tells that another tenant holds the name.
nlohmann::ordered_json computePlan(Server& s, const std::string& tenantID, const std::string& name,
                                   const std::optional<Site>& site, bool nameTaken,
                                   const PlanRequest& req);

}  // namespace quillo::emulator
