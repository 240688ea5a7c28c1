/*
 * Stores what belongs to a deploy beyond its own row, along with tenant quotas, and derives from
 * it the settings a deploy is served with and its JSON form. recordDeploy writes the deploy row,
 * the file rows and the info row under one transaction, and the readers find them again by deploy
 * ID. deployServing prefers settings stored with the deploy and otherwise asks for those of its
 * site; deployJSON calls it to learn the source to report. The tables have to exist first, so
 * createDeploysSchema must run before the functions that use them.
 */
#include "emulator/records/deploys.h"

#include <fmt/format.h>

#include "base/json.h"
#include "emulator/core/crypto.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/records/schema.h"
#include "emulator/serve/site_addresses.h"

namespace quillo::emulator {

// The inserts into deploy_files, deploy_info and quotas name no columns, so the column order here
// is part of their contract. A table that already exists is left as it is, so editing a definition
// changes new stores only. In mounts, a prefix of a shell holds one site, and a site can be
// mounted only once.
Error createDeploysSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS deploy_files (
      deploy_id TEXT NOT NULL,
      path TEXT NOT NULL,
      sha256 TEXT NOT NULL,
      size INTEGER NOT NULL,
      PRIMARY KEY (deploy_id, path));
    CREATE TABLE IF NOT EXISTS deploy_info (
      deploy_id TEXT PRIMARY KEY,
      settings TEXT NOT NULL DEFAULT '',
      settings_source TEXT NOT NULL DEFAULT '',
      config_ignored INTEGER NOT NULL DEFAULT 0,
      base_deploy_id TEXT NOT NULL DEFAULT '',
      changes TEXT NOT NULL DEFAULT '{}',
      missing TEXT NOT NULL DEFAULT '[]',
      actor_kind TEXT NOT NULL DEFAULT '',
      actor_name TEXT NOT NULL DEFAULT '');
    CREATE TABLE IF NOT EXISTS quotas (
      tenant_id TEXT PRIMARY KEY,
      plan TEXT NOT NULL,
      storage_limit INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS mounts (
      shell_id TEXT NOT NULL,
      prefix TEXT NOT NULL,
      site_id TEXT NOT NULL UNIQUE,
      created_at INTEGER NOT NULL,
      PRIMARY KEY (shell_id, prefix));
  )sql");
}

namespace {

// deployFrom reads these by position, so a change to the order here needs the same change there.
constexpr const char* kDeployColumns =
    "deploy_id, site_id, state, created_at, file_count, total_bytes, message, source_ref, "
    "created_by";

Deploy deployFrom(const Row& r) {
  return Deploy{r.text(0),    r.text(1), r.text(2), r.integer(3), r.integer(4),
                r.integer(5), r.text(6), r.text(7), r.text(8)};
}

}  // namespace

// Copies each row out during the scan, in path order.
std::vector<DeployFile> deployFiles(Store& store, const std::string& deployID) {
  std::vector<DeployFile> out;
  Error e =
      store.scan("SELECT path, sha256, size FROM deploy_files WHERE deploy_id = ?1 ORDER BY path",
                 {deployID}, [&](const Cols& r) {
                   out.push_back({std::string(r.text(0)), std::string(r.text(1)), r.integer(2)});
                 });
  // A scan may fail after some rows were added; a partial list is dropped, so callers see either
  // the whole list or none.
  if (!e.ok()) out.clear();
  return out;
}

std::optional<DeployFile> deployFile(Store& store, const std::string& deployID,
                                     const std::string& path) {
  auto r =
      store.one("SELECT path, sha256, size FROM deploy_files WHERE deploy_id = ?1 AND path = ?2",
                {deployID, path});
  if (!r) return std::nullopt;
  return DeployFile{r->text(0), r->text(1), r->integer(2)};
}

// Nothing comes back for a deploy without an info row, which callers treat as having brought no
// settings.
std::optional<DeployInfo> deployInfo(Store& store, const std::string& deployID) {
  auto r = store.one(
      "SELECT settings, settings_source, config_ignored, base_deploy_id, changes, actor_kind, "
      "actor_name FROM deploy_info WHERE deploy_id = ?1",
      {deployID});
  if (!r) return std::nullopt;
  DeployInfo info;
  info.settingsJSON = r->text(0);
  info.settingsSource = r->text(1);
  info.configIgnored = r->integer(2) != 0;
  info.baseDeployID = r->text(3);
  // Text that is not a JSON object leaves `changes` as the empty object it starts as, and
  // deployJSON then omits the member.
  auto changes = base::parseOrDiscard<nlohmann::ordered_json>(r->text(4));
  if (changes.is_object()) info.changes = changes;
  info.actorKind = r->text(5);
  info.actorName = r->text(6);
  return info;
}

// Every failure returns before the commit. `d` is moved into addDeploy, so the later steps take
// the ID from `made`.
Result<Deploy> recordDeploy(Store& store, Deploy d, const std::vector<DeployFile>& files,
                            const DeployInfo& info) {
  Store::Tx tx(store);
  auto made = addDeploy(store, std::move(d));
  if (!made) return made;
  // Many rows a statement, the deploy's ID bound once for them all.
  constexpr size_t kRows = 64;
  // Runs one statement of `rows` rows `runs` times, starting at files[from]. Parameter 1 is the
  // deploy ID and row k uses the three from 2 + 3k: row 0 takes 2 to 4, row 1 takes 5 to 7, and
  // row 63 ends at 193.
  auto insert = [&](size_t rows, size_t runs, size_t from) {
    std::string sql = "INSERT INTO deploy_files VALUES ";
    for (size_t k = 0; k < rows; ++k) {
      sql +=
          fmt::format("{}(?1, ?{}, ?{}, ?{})", k == 0 ? "" : ", ", 2 + 3 * k, 3 + 3 * k, 4 + 3 * k);
    }
    return store.execEach(sql, runs, [&](size_t run, Binder& b) {
      b.text(1, made->id);
      for (size_t k = 0; k < rows; ++k) {
        const DeployFile& f = files[from + run * rows + k];
        const int at = static_cast<int>(2 + 3 * k);
        b.text(at, f.path);
        b.text(at + 1, f.sha256);
        b.integer(at + 2, f.size);
      }
    });
  };
  // Full batches share one statement text and the remainder gets a shorter one. With 150 files,
  // two runs of 64 cover files 0 to 127 and one run of 22 starts at 128. With no files neither
  // runs and `stored` stays ok.
  const size_t whole = files.size() / kRows, rest = files.size() % kRows;
  Error stored = whole > 0 ? insert(kRows, whole, 0) : Error();
  if (stored.ok() && rest > 0) stored = insert(rest, 1, whole * kRows);
  if (!stored.ok()) return fail(stored);
  auto r = store.exec("INSERT INTO deploy_info VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                      {made->id, info.settingsJSON, info.settingsSource,
                       int64_t{info.configIgnored ? 1 : 0}, info.baseDeployID, info.changes.dump(),
                       nlohmann::json(info.missing).dump(), info.actorKind, info.actorName});
  if (!r) return fail(r.error());
  if (Error e = tx.commit(); !e.ok()) return fail(e);
  return made;
}

// An update that matches no row is not an SQL error, so the row count is what tells an unknown
// deploy ID.
Error setDeployState(Store& store, const std::string& deployID, const std::string& state) {
  auto r = store.exec("UPDATE deploys SET state = ?2 WHERE deploy_id = ?1", {deployID, state});
  if (!r) return r.error();
  if (*r == 0) return Error::other("no such deploy");
  return {};
}

std::optional<Deploy> deployByID(Store& store, const std::string& deployID) {
  auto r = store.one(std::string("SELECT ") + kDeployColumns + " FROM deploys WHERE deploy_id = ?1",
                     {deployID});
  if (!r) return std::nullopt;
  return deployFrom(*r);
}

// Deploys created at the same time are ordered by rowid, the later row first, which keeps the
// order stable.
std::vector<Deploy> deploysOfSite(Store& store, const std::string& siteID, int limit) {
  std::vector<Deploy> out;
  auto rows = store.query(std::string("SELECT ") + kDeployColumns +
                              " FROM deploys WHERE site_id = ?1 ORDER BY created_at DESC, "
                              "rowid DESC LIMIT ?2",
                          {siteID, int64_t{limit}});
  if (!rows) return out;
  for (const Row& r : *rows) out.push_back(deployFrom(r));
  return out;
}

// A tenant without a row gets the defaults of Quota.
Quota quotaOf(Store& store, const std::string& tenantID) {
  Quota q;
  if (auto r =
          store.one("SELECT plan, storage_limit FROM quotas WHERE tenant_id = ?1", {tenantID})) {
    q.plan = r->text(0);
    q.storageLimit = r->integer(1);
  }
  return q;
}

// Inserts the tenant's row or overwrites both values of the one it has.
Error setQuota(Store& store, const std::string& tenantID, const Quota& q) {
  auto r = store.exec(
      "INSERT INTO quotas VALUES (?1, ?2, ?3) ON CONFLICT(tenant_id) DO UPDATE SET plan = ?2, "
      "storage_limit = ?3",
      {tenantID, q.plan, q.storageLimit});
  return r ? Error{} : r.error();
}

// try_emplace keeps the first size seen for a hash, so content shared by paths or deploys counts
// once. If one ready deploy holds x (10 bytes) and y (5) and another holds x, the sizes add up to
// 15, not 25. Deploys in other states add nothing.
std::unordered_map<std::string, int64_t> storedContents(Store& store, const std::string& tenantID) {
  std::unordered_map<std::string, int64_t> out;
  // The files of every ready deploy, each content kept once here rather than sorted by SQL.
  Error e = store.scan(
      "SELECT f.sha256, f.size FROM deploy_files f "
      "JOIN deploys d ON d.deploy_id = f.deploy_id JOIN sites s ON s.site_id = d.site_id "
      "WHERE s.tenant_id = ?1 AND d.state = 'STATE_READY'",
      {tenantID}, [&](const Cols& r) { out.try_emplace(std::string(r.text(0)), r.integer(1)); });
  if (!e.ok()) out.clear();
  return out;
}

// Stored settings count only if the site did not ignore them, their source is a file, and they can
// be read; failing any of these, the site decides. `source` is set on both paths, and the site's
// settings are looked up on each call, so later edits to them show.
ServingSettings deployServing(Store& store, const Deploy& d, std::string& source) {
  auto info = deployInfo(store, d.id);
  if (info && !info->configIgnored && fromFile(info->settingsSource) &&
      !info->settingsJSON.empty()) {
    std::string why;
    auto j = base::parseOrDiscard<nlohmann::json>(info->settingsJSON);
    if (auto s = servingFromJSON(j, why)) {
      source = info->settingsSource;
      return *s;
    }
  }
  return siteServing(store, d.siteID, source);
}

// Members appear in the order they are assigned. Empty optional texts are left out, and the 64-bit
// counts are written as strings, as proto3 JSON does.
nlohmann::ordered_json deployJSON(Store& store, const Deploy& d, const std::string& base) {
  auto info = deployInfo(store, d.id);
  nlohmann::ordered_json j;
  j["deployId"] = d.id;
  j["siteId"] = d.siteID;
  if (!d.createdBy.empty()) j["createdBy"] = d.createdBy;
  j["fileCount"] = std::to_string(d.fileCount);
  j["totalBytes"] = std::to_string(d.totalBytes);
  if (!d.sourceRef.empty()) j["sourceRef"] = d.sourceRef;
  if (!d.message.empty()) j["message"] = d.message;
  j["createdAt"] = rfc3339(d.createdAt);
  j["state"] = d.state;
  if (auto site = siteNameByID(store, d.siteID)) j["previewUrl"] = previewURL(base, d.id, *site);
  std::string source;
  deployServing(store, d, source);
  // The source recorded at begin wins over the one just worked out, which serves deploys with no
  // info row or an empty source.
  j["settingsSource"] = info && !info->settingsSource.empty() ? info->settingsSource : source;
  if (info) {
    if (!info->changes.empty()) j["changes"] = info->changes;
    if (!info->actorKind.empty()) j["actorKind"] = info->actorKind;
    if (!info->actorName.empty()) j["actorName"] = info->actorName;
  }
  return j;
}

}  // namespace quillo::emulator
