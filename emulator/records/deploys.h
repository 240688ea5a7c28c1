// The life of a deploy as the emulator keeps it, beyond the deploy row of sites.h: its file list
// (one row per file), what it brought and was given at begin (settings and their source, the
// contents missing then, the changes against the deploy that was live), the storage quota of a
// tenant, and the JSON form of a deploy (the service's `Deploy` message).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "emulator/core/store.h"
#include "emulator/records/deploy_settings.h"
#include "emulator/records/sites.h"

namespace quillo::emulator {

class Server;

// Service limits of a deploy.
inline constexpr int64_t kMaxFiles = 20000;
inline constexpr int64_t kMaxFileSize = 52428800;  // 50 MiB
inline constexpr size_t kMaxPathChars = 1024;
inline constexpr size_t kMaxSourceRefChars = 256;
inline constexpr size_t kMaxMessageChars = 1024;
inline constexpr size_t kMaxPacks = 16;
inline constexpr int64_t kMaxPackBytes = 134217728;  // 128 MiB

struct DeployFile {
  std::string path;
  std::string sha256;
  int64_t size = 0;
};

// What a deploy carries besides its row. A deploy without this record (one seeded by the
// control surface) has no files and follows its site's settings.
struct DeployInfo {
  std::string settingsJSON;    // the wire form it brought from a file; empty otherwise
  std::string settingsSource;  // as reported at begin
  bool configIgnored = false;  // it brought settings and its site ignored them
  std::string baseDeployID;    // the deploy that was live at begin
  nlohmann::ordered_json changes = nlohmann::ordered_json::object();  // `DeployChanges`
  std::vector<std::string> missing;  // contents the service lacked at begin; written only
  std::string actorKind, actorName;
};

struct Quota {
  std::string plan = "Free";
  int64_t storageLimit = int64_t{1} << 30;  // 1 GiB
};

std::vector<DeployFile> deployFiles(Store& store, const std::string& deployID);
// The deploy's file at `path`, if it has one.
std::optional<DeployFile> deployFile(Store& store, const std::string& deployID,
                                     const std::string& path);
// The info of a deploy, without `missing`: nothing reads that list back, and it is the one
// member that grows with the deploy.
std::optional<DeployInfo> deployInfo(Store& store, const std::string& deployID);
// Records a new deploy with its files and info, in one transaction.
Result<Deploy> recordDeploy(Store& store, Deploy d, const std::vector<DeployFile>& files,
                            const DeployInfo& info);
Error setDeployState(Store& store, const std::string& deployID, const std::string& state);
// A deploy of any site, by its ID.
std::optional<Deploy> deployByID(Store& store, const std::string& deployID);
// The site's deploys, newest first.
std::vector<Deploy> deploysOfSite(Store& store, const std::string& siteID, int limit);

Quota quotaOf(Store& store, const std::string& tenantID);
Error setQuota(Store& store, const std::string& tenantID, const Quota& q);
// Size by SHA-256 of every distinct content held by the tenant's ready deploys; their sum is
// the tenant's storage.
std::unordered_map<std::string, int64_t> storedContents(Store& store, const std::string& tenantID);

// The settings the deploy is served with now, and where they come from.
ServingSettings deployServing(Store& store, const Deploy& d, std::string& source);

// The `Deploy` message in the proto3 JSON mapping.
nlohmann::ordered_json deployJSON(Store& store, const Deploy& d, const std::string& base);

}  // namespace quillo::emulator
