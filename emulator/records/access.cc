/*
 * Keeps access policies, per-site access data and sign-in images in SQLite and renders policies
 * and site access as JSON. Lists and objects are stored as JSON text, written with `dump` and read
 * back through `Row::strings` and `objectFrom`. A tenant's starting policies are made on its first
 * listing or first added policy, with a marker row recording that it happened. Changes that touch
 * several rows run inside a `Store::Tx`, so an early return on error undoes the earlier steps.
 * `createAccessSchema` must run before the rest, and the `sites` table has to exist for the
 * functions that update or list sites.
 */
#include "emulator/records/access.h"

#include "base/encoding.h"
#include "base/json.h"
#include "emulator/core/crypto.h"
#include "emulator/core/server.h"
#include "emulator/records/schema.h"

namespace quillo::emulator {
namespace {

// Gives JSON null for text that is not an object, such as [1], so callers need just one check
// before reading members.
nlohmann::json objectFrom(const std::string& text) {
  auto j = base::parseOrDiscard<nlohmann::json>(text);
  return j.is_object() ? j : nlohmann::json();
}

// `policyFrom` reads these by position, 0 to 8, so a change of order here must be made there too.
constexpr const char* kPolicyColumns =
    "policy_id, tenant_id, name, is_default, mode, emails, domains, requests, pending";

AccessPolicy policyFrom(const Row& r) {
  AccessPolicy p;
  p.id = r.text(0);
  p.tenantID = r.text(1);
  p.name = r.text(2);
  p.isDefault = r.integer(3) != 0;
  p.rule.mode = r.text(4);
  p.rule.emails = r.strings(5);
  p.rule.domains = r.strings(6);
  p.requests = objectFrom(r.text(7));
  // `value()` throws on JSON null, and `policyJSON` calls it on this member, so it has to be an
  // object.
  if (p.requests.is_null()) p.requests = nlohmann::json::object();
  p.pendingRequests = static_cast<int32_t>(r.integer(8));
  return p;
}

// Writes a newly made id back into `p`, which is how `addPolicy` can return it. An id that is
// already taken fails on the primary key.
Error insertPolicy(Store& store, AccessPolicy& p) {
  if (p.id.empty()) p.id = newUUID();
  auto r = store.exec(
      "INSERT INTO access_policies (policy_id, tenant_id, name, is_default, mode, emails, "
      "domains, requests, pending, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      {p.id, p.tenantID, p.name, int64_t{p.isDefault ? 1 : 0}, p.rule.mode,
       nlohmann::json(p.rule.emails).dump(), nlohmann::json(p.rule.domains).dump(),
       p.requests.dump(), int64_t{p.pendingRequests}, Server::now()});
  return r ? Error() : r.error();
}

// Gives a tenant its two starting policies the first time it is looked at.
Error seedTenant(Store& store, const std::string& tenantID) {
  auto done = store.exec("INSERT OR IGNORE INTO access_seeded (tenant_id) VALUES (?1)", {tenantID});
  if (!done) return done.error();
  // The insert changes 1 row the first time and 0 once the marker exists, so a tenant is seeded
  // once, even if its policies are deleted later. Callers hold a Tx, which keeps the marker and
  // the two policies together: if an insert fails, the marker is rolled back and the next call
  // tries again.
  if (*done == 0) return {};
  AccessPolicy team{.id = "",
                    .tenantID = tenantID,
                    .name = "Team",
                    .isDefault = true,
                    .rule = {.mode = "MODE_MEMBERS", .emails = {}, .domains = {}},
                    .requests = nlohmann::json::object(),
                    .pendingRequests = 0};
  AccessPolicy clients{
      .id = "",
      .tenantID = tenantID,
      .name = "Clients",
      .isDefault = false,
      .rule = {.mode = "MODE_EMAILS", .emails = {"client@example.org"}, .domains = {"example.org"}},
      .requests = {{"enabled", true}, {"expiryDays", 30}},
      .pendingRequests = 0};
  if (Error e = insertPolicy(store, team); !e.ok()) return e;
  return insertPolicy(store, clients);
}

// A column name cannot be a bound parameter, so it is joined into the SQL; callers pass the
// literals "identity" and "requests". A missing row and a failed query both read as empty text.
std::string siteAccessText(Store& store, const std::string& siteID, const char* column) {
  auto r =
      store.one(std::string("SELECT ") + column + " FROM site_access WHERE site_id = ?1", {siteID});
  return r ? r->text(0) : "";
}

// The UPDATE statements on `site_access` would change nothing for a site without a row, so the
// setters call this first. An existing row keeps its values.
Error ensureSiteAccess(Store& store, const std::string& siteID) {
  auto r = store.exec("INSERT OR IGNORE INTO site_access (site_id) VALUES (?1)", {siteID});
  return r ? Error() : r.error();
}

// The site's saved serving settings, wherever the settings operation keeps them.
nlohmann::json savedSettings(Store& store, const std::string& siteID) {
  // The columns are looked up first because selecting one that does not exist is an error, which
  // `one` would log on each call. A missing `sites` table just yields no names.
  auto cols = store.query("SELECT name FROM pragma_table_info('sites')");
  if (cols) {
    for (const Row& c : *cols) {
      std::string name = c.text(0);
      if (name != "settings" && name != "settings_json") continue;
      auto r = store.one("SELECT " + name + " FROM sites WHERE site_id = ?1", {siteID});
      // The first column that is not NULL decides, even when its text is not an object; NULL or a
      // missing row moves the search on, finally to the `site_settings` table.
      if (r && !r->isNull(0)) return objectFrom(r->text(0));
    }
  }
  if (store.one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'site_settings'")) {
    auto r = store.one("SELECT settings FROM site_settings WHERE site_id = ?1", {siteID});
    if (r) return objectFrom(r->text(0));
  }
  return nullptr;
}

}  // namespace

// IF NOT EXISTS leaves a table that is already there as it is, so a column added here does not
// reach an existing database file. `storeImage` inserts by position and relies on the column order
// of `sign_in_images`; `policiesOf` relies on the implicit rowid of `access_policies`.
Error createAccessSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS access_policies (
      policy_id TEXT PRIMARY KEY,
      tenant_id TEXT NOT NULL,
      name TEXT NOT NULL,
      is_default INTEGER NOT NULL DEFAULT 0,
      mode TEXT NOT NULL,
      emails TEXT NOT NULL DEFAULT '[]',
      domains TEXT NOT NULL DEFAULT '[]',
      requests TEXT NOT NULL DEFAULT '{}',
      pending INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL);
    CREATE INDEX IF NOT EXISTS access_policies_by_tenant ON access_policies(tenant_id);
    CREATE TABLE IF NOT EXISTS access_seeded (tenant_id TEXT PRIMARY KEY);
    CREATE TABLE IF NOT EXISTS site_access (
      site_id TEXT PRIMARY KEY,
      requests TEXT NOT NULL DEFAULT '',
      identity TEXT NOT NULL DEFAULT '',
      ignore_config INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS sign_in_images (
      sha256 TEXT PRIMARY KEY,
      media_type TEXT NOT NULL,
      size INTEGER NOT NULL,
      tenant_id TEXT NOT NULL,
      site_name TEXT NOT NULL,
      kind TEXT NOT NULL,
      data TEXT NOT NULL);
  )sql");
}

std::vector<AccessPolicy> policiesOf(Store& store, const std::string& tenantID) {
  Store::Tx tx(store);
  std::vector<AccessPolicy> out;
  if (!seedTenant(store, tenantID).ok()) return out;
  (void)tx.commit();
  // `tx` keeps the store's lock until the function returns, even after the commit, so no other
  // thread can change the policies between seeding and this read. Rowid order puts the seeded
  // "Team" before "Clients".
  auto rows = store.query(std::string("SELECT ") + kPolicyColumns +
                              " FROM access_policies WHERE tenant_id = ?1 ORDER BY rowid",
                          {tenantID});
  if (!rows) return out;
  for (const Row& r : *rows) out.push_back(policyFrom(r));
  return out;
}

// Both ids must match, so another tenant's policy id finds nothing. This lookup does not seed.
std::optional<AccessPolicy> policyByID(Store& store, const std::string& tenantID,
                                       const std::string& id) {
  auto r = store.one(std::string("SELECT ") + kPolicyColumns +
                         " FROM access_policies WHERE tenant_id = ?1 AND policy_id = ?2",
                     {tenantID, id});
  if (!r) return std::nullopt;
  return policyFrom(*r);
}

// Leaves the `access_seeded` marker alone, so a tenant already seeded lists no policies afterwards
// instead of getting the starting two again. The `policy_id` of its sites is not changed either.
Error removePolicies(Store& store, const std::string& tenantID) {
  auto r = store.exec("DELETE FROM access_policies WHERE tenant_id = ?1", {tenantID});
  return r ? Error() : r.error();
}

Result<AccessPolicy> addPolicy(Store& store, AccessPolicy p, bool replace) {
  Store::Tx tx(store);
  if (replace) {
    // Marks the tenant as seeded without adding the starting policies; otherwise the next listing
    // would put them beside the replacement. A tenant with the two seeded policies ends up with
    // just `p`.
    if (auto r =
            store.exec("INSERT OR IGNORE INTO access_seeded (tenant_id) VALUES (?1)", {p.tenantID});
        !r) {
      return fail(r.error());
    }
    if (Error e = removePolicies(store, p.tenantID); !e.ok()) return fail(e);
  } else if (Error e = seedTenant(store, p.tenantID); !e.ok()) {
    return fail(e);
  }
  // A failure here or earlier returns without a commit, so the removed policies come back with the
  // rollback.
  if (Error e = insertPolicy(store, p); !e.ok()) return fail(e);
  if (Error e = tx.commit(); !e.ok()) return fail(e);
  return p;
}

// Members that are false, zero or empty are left out, but "rule" and "requests" are always
// written, the latter as {} if nothing is set. `p.requests` must be an object, since `value()`
// throws on other types.
nlohmann::ordered_json policyJSON(Store& store, const AccessPolicy& p) {
  nlohmann::ordered_json j;
  j["policyId"] = p.id;
  j["name"] = p.name;
  if (p.isDefault) j["isDefault"] = true;
  nlohmann::ordered_json rule;
  rule["mode"] = p.rule.mode;
  if (!p.rule.emails.empty()) rule["emails"] = p.rule.emails;
  if (!p.rule.domains.empty()) rule["domains"] = p.rule.domains;
  j["rule"] = rule;
  nlohmann::ordered_json requests = nlohmann::ordered_json::object();
  if (p.requests.value("enabled", false)) requests["enabled"] = true;
  if (p.requests.value("expiryDays", 0) != 0) requests["expiryDays"] = p.requests["expiryDays"];
  j["requests"] = requests;
  std::vector<std::string> names;
  auto rows =
      store.query("SELECT name FROM sites WHERE tenant_id = ?1 AND policy_id = ?2 ORDER BY name",
                  {p.tenantID, p.id});
  // A failed query only leaves out "siteNames"; the rest of the policy is still returned.
  if (rows) {
    for (const Row& r : *rows) names.push_back(r.text(0));
  }
  if (!names.empty()) j["siteNames"] = names;
  if (p.pendingRequests != 0) j["pendingRequests"] = p.pendingRequests;
  return j;
}

Error setSiteRule(Store& store, const Site& site, const AccessRule& rule,
                  const nlohmann::json& requests) {
  Store::Tx tx(store);
  auto r = store.exec(
      "UPDATE sites SET access_mode = ?2, access_emails = ?3, access_domains = ?4, "
      "policy_id = '', updated_at = ?5 WHERE site_id = ?1",
      {site.id, rule.mode, nlohmann::json(rule.emails).dump(), nlohmann::json(rule.domains).dump(),
       Server::now()});
  if (!r) return r.error();
  if (Error e = ensureSiteAccess(store, site.id); !e.ok()) return e;
  // Null is stored as empty text rather than as "null" or {}, because `addAccessMembers` writes a
  // "requests" member for a stored object, even an empty one.
  auto q = store.exec("UPDATE site_access SET requests = ?2 WHERE site_id = ?1",
                      {site.id, requests.is_null() ? std::string() : requests.dump()});
  if (!q) return q.error();
  return tx.commit();
}

// Copies the policy's rule and requests, as they are in `p` at the time of the call, into the
// site's own rows next to the policy id. The Tx keeps the two tables in step.
Error setSitePolicy(Store& store, const Site& site, const AccessPolicy& p) {
  Store::Tx tx(store);
  auto r = store.exec(
      "UPDATE sites SET access_mode = ?2, access_emails = ?3, access_domains = ?4, "
      "policy_id = ?5, updated_at = ?6 WHERE site_id = ?1",
      {site.id, p.rule.mode, nlohmann::json(p.rule.emails).dump(),
       nlohmann::json(p.rule.domains).dump(), p.id, Server::now()});
  if (!r) return r.error();
  if (Error e = ensureSiteAccess(store, site.id); !e.ok()) return e;
  auto q = store.exec("UPDATE site_access SET requests = ?2 WHERE site_id = ?1",
                      {site.id, p.requests.dump()});
  if (!q) return q.error();
  return tx.commit();
}

// Replaces the whole identity rather than merging it. Passing {} or null removes the member from
// the site's JSON, as `addAccessMembers` skips both.
Error setSiteIdentity(Store& store, const Site& site, const nlohmann::json& identity) {
  Store::Tx tx(store);
  if (Error e = ensureSiteAccess(store, site.id); !e.ok()) return e;
  auto r = store.exec("UPDATE site_access SET identity = ?2 WHERE site_id = ?1",
                      {site.id, identity.dump()});
  if (!r) return r.error();
  return tx.commit();
}

// Either source is enough: with `ignoreConfigFiles` true in the saved settings, the answer stays
// true even after `setIgnoresConfigFiles` stores false.
bool ignoresConfigFiles(Store& store, const Site& site) {
  auto r = store.one("SELECT ignore_config FROM site_access WHERE site_id = ?1", {site.id});
  if (r && r->integer(0) != 0) return true;
  nlohmann::json saved = savedSettings(store, site.id);
  // The type check comes first because `savedSettings` may return null, on which `value()` throws.
  return saved.is_object() && saved.value("ignoreConfigFiles", false) == true;
}

Error setIgnoresConfigFiles(Store& store, const Site& site, bool ignore) {
  Store::Tx tx(store);
  if (Error e = ensureSiteAccess(store, site.id); !e.ok()) return e;
  auto r = store.exec("UPDATE site_access SET ignore_config = ?2 WHERE site_id = ?1",
                      {site.id, int64_t{ignore ? 1 : 0}});
  if (!r) return r.error();
  return tx.commit();
}

// The key is `img.sha256` as given; it is not computed from `bytes` here. Storing the same hash
// again replaces the whole row, including its tenant, site and kind. The bytes are encoded because
// the `data` column holds text.
Error storeImage(Store& store, const SignInImage& img, const std::string& bytes) {
  auto r = store.exec("INSERT OR REPLACE INTO sign_in_images VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                      {img.sha256, img.type, img.size, img.tenantID, img.siteName, img.kind,
                       base::base64URLEncode(bytes)});
  return r ? Error() : r.error();
}

std::optional<SignInImage> imageBySha(Store& store, const std::string& sha256) {
  auto r = store.one(
      "SELECT sha256, media_type, tenant_id, site_name, kind, size FROM sign_in_images WHERE "
      "sha256 = ?1",
      {sha256});
  if (!r) return std::nullopt;
  // The values fill the struct by position, so the SELECT follows the field order of
  // `SignInImage`, with `size` last, and not the order of the table. The image bytes are not
  // loaded.
  return SignInImage{r->text(0), r->text(1), r->text(2), r->text(3), r->text(4), r->integer(5)};
}

void addAccessMembers(Store& store, nlohmann::ordered_json& j, const Site& site) {
  if (!site.policyID.empty()) {
    // A policy id that no longer finds a policy leaves the name out.
    if (auto p = policyByID(store, site.tenantID, site.policyID)) j["accessPolicyName"] = p->name;
  }
  nlohmann::json identity = objectFrom(siteAccessText(store, site.id, "identity"));
  if (identity.is_object() && !identity.empty()) j["identity"] = identity;
  nlohmann::json requests = objectFrom(siteAccessText(store, site.id, "requests"));
  // Without a stored object the member is absent; with one it is present but trimmed, so
  // {"enabled": false, "expiryDays": 30} becomes {"expiryDays": 30}.
  if (requests.is_object()) {
    nlohmann::ordered_json rq = nlohmann::ordered_json::object();
    if (requests.value("enabled", false)) rq["enabled"] = true;
    if (requests.value("expiryDays", 0) != 0) rq["expiryDays"] = requests["expiryDays"];
    j["requests"] = rq;
  }
}

}  // namespace quillo::emulator
