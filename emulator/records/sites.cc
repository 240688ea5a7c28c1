/*
 * Stores sites and their deploys, and turns them into the JSON of an answer. Site reads go through
 * one column list and siteFrom, which also pick up the saved settings and serving state from their
 * own tables; siteByName and sitesOf then attach the mount. Writes fill in IDs and times here, so
 * callers should go on with the Site or Deploy returned. A deploy becomes the live one only
 * through a separate setLiveDeploy call after addDeploy.
 */
#include "emulator/records/sites.h"

#include <algorithm>
#include <cctype>

#include "base/json.h"
#include "emulator/core/crypto.h"
#include "emulator/core/server.h"
#include "emulator/records/access.h"
#include "emulator/records/accounts.h"
#include "emulator/records/mounts.h"
#include "emulator/records/schema.h"
#include "emulator/serve/site_addresses.h"

namespace quillo::emulator {

// createSite and addDeploy insert by position, without column names, so a column added, dropped or
// moved here must be matched there. IF NOT EXISTS leaves a table that already exists as it is, so
// an edit here doesn't reach existing data. Names are unique across all tenants, not per tenant.
Error createSitesSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS sites (
      site_id TEXT PRIMARY KEY,
      name TEXT NOT NULL UNIQUE,
      tenant_id TEXT NOT NULL REFERENCES tenants(tenant_id),
      access_mode TEXT NOT NULL,
      access_emails TEXT NOT NULL DEFAULT '[]',
      access_domains TEXT NOT NULL DEFAULT '[]',
      policy_id TEXT NOT NULL DEFAULT '',
      live_deploy_id TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL);
    CREATE INDEX IF NOT EXISTS sites_by_tenant ON sites(tenant_id, name);
    CREATE TABLE IF NOT EXISTS deploys (
      deploy_id TEXT PRIMARY KEY,
      site_id TEXT NOT NULL REFERENCES sites(site_id),
      state TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      file_count INTEGER NOT NULL DEFAULT 0,
      total_bytes INTEGER NOT NULL DEFAULT 0,
      message TEXT NOT NULL DEFAULT '',
      source_ref TEXT NOT NULL DEFAULT '',
      created_by TEXT NOT NULL DEFAULT '');
    CREATE INDEX IF NOT EXISTS deploys_by_site ON deploys(site_id, created_at);
  )sql");
}

// Accepts 1 to 40 characters of a-z, 0-9 and single dashes between them. "my-site" passes;
// "my--site" fails at the second dash, where prevDash is still true.
bool validSiteName(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  bool prevDash = true;  // a leading dash is refused like a doubled one
  for (char c : name) {
    if (c == '-') {
      if (prevDash) return false;
      prevDash = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      prevDash = false;
    } else {
      return false;
    }
  }
  // Still true here means the name ended in a dash, as in "site-".
  return !prevDash;
}

namespace {

const char* const kModes[] = {"MODE_UNSPECIFIED", "MODE_PUBLIC", "MODE_SIGNED_IN", "MODE_MEMBERS",
                              "MODE_EMAILS"};

// Reads an optional list: a missing or null member gives an empty one. A fault is reported only
// through `why`, and the list returned then may be partly filled, so the caller has to look at
// `why` before using it.
std::vector<std::string> stringList(const nlohmann::json& j, const char* key, std::string& why) {
  std::vector<std::string> out;
  if (!j.contains(key) || j[key].is_null()) return out;
  if (!j[key].is_array()) {
    why = std::string("\"") + key + "\" must be a list of texts";
    return out;
  }
  for (const auto& v : j[key]) {
    if (!v.is_string()) {
      why = std::string("\"") + key + "\" must be a list of texts";
      return out;
    }
    std::string s = v.get<std::string>();
    // Lower-cases ASCII letters so that entries are stored in one form. The unsigned char
    // parameter matters: tolower is undefined for the negative values a plain char can hold in
    // UTF-8 text.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.push_back(s);
  }
  return out;
}

// The order is fixed by siteFrom, which reads by index. The three subqueries, at 10 to 12, give
// NULL for a site without a row in those tables, so such a site is still found.
constexpr const char* kSiteColumns =
    "site_id, name, tenant_id, access_mode, access_emails, access_domains, policy_id, "
    "live_deploy_id, created_at, updated_at, "
    "(SELECT settings FROM site_settings WHERE site_settings.site_id = sites.site_id), "
    "(SELECT serving FROM site_state WHERE site_state.site_id = sites.site_id), "
    "(SELECT blocked_reason FROM site_state WHERE site_state.site_id = sites.site_id)";

Site siteFrom(const Row& r) {
  Site s;
  s.id = r.text(0);
  s.name = r.text(1);
  s.tenantID = r.text(2);
  s.access.mode = r.text(3);
  s.access.emails = r.strings(4);
  s.access.domains = r.strings(5);
  s.policyID = r.text(6);
  s.liveDeployID = r.text(7);
  s.createdAt = r.integer(8);
  s.updatedAt = r.integer(9);
  s.settings = r.text(10);
  // Without a stored state, the value that Site starts with stays.
  if (std::string serving = r.text(11); !serving.empty()) s.serving = serving;
  s.blockedReason = r.text(12);
  return s;
}

}  // namespace

// `why` must be empty on entry: after the lists are read, any text in it counts as a failure.
// Without a "mode", the rule keeps the mode AccessRule starts with.
std::optional<AccessRule> accessFromJSON(const nlohmann::json& j, std::string& why) {
  if (!j.is_object()) {
    why = "\"access\" must be an object";
    return std::nullopt;
  }
  AccessRule a;
  if (j.contains("mode")) {
    if (!j["mode"].is_string() || std::find(std::begin(kModes), std::end(kModes),
                                            j["mode"].get<std::string>()) == std::end(kModes)) {
      why =
          "\"access\".\"mode\" must be one of MODE_PUBLIC, MODE_SIGNED_IN, MODE_MEMBERS, "
          "MODE_EMAILS";
      return std::nullopt;
    }
    a.mode = j["mode"].get<std::string>();
    // An unspecified mode is accepted but never stored as such: it becomes public.
    if (a.mode == "MODE_UNSPECIFIED") a.mode = "MODE_PUBLIC";
  }
  a.emails = stringList(j, "emails", why);
  a.domains = stringList(j, "domains", why);
  if (!why.empty()) return std::nullopt;
  return a;
}

std::optional<Site> siteByName(Store& store, const std::string& name) {
  auto r = store.one(std::string("SELECT ") + kSiteColumns + " FROM sites WHERE name = ?1", {name});
  if (!r) return std::nullopt;
  Site site = siteFrom(*r);
  attachMount(store, site);
  return site;
}

std::optional<std::string> siteNameByID(Store& store, const std::string& siteID) {
  auto r = store.one("SELECT name FROM sites WHERE site_id = ?1", {siteID});
  if (!r) return std::nullopt;
  return r->text(0);
}

// A failed query gives an empty list, which the caller can't tell from a tenant without sites.
std::vector<Site> sitesOf(Store& store, const std::string& tenantID) {
  std::vector<Site> out;
  auto rows = store.query(
      std::string("SELECT ") + kSiteColumns + " FROM sites WHERE tenant_id = ?1 ORDER BY name",
      {tenantID});
  if (!rows) return out;
  for (const Row& r : *rows) {
    out.push_back(siteFrom(r));
    attachMount(store, out.back());
  }
  return out;
}

// `taken` separates a name conflict from other failures, which return an error with `taken` false.
// The ID and both times in the `site` passed in are overwritten.
Result<Site> createSite(Store& store, Site site, bool& taken) {
  Store::Tx tx(store);
  taken = false;
  // The lookup covers sites of every tenant, in line with the UNIQUE name column, and runs inside
  // the transaction that inserts.
  if (siteByName(store, site.name)) {
    taken = true;
    return fail(Error::other("the name is taken"));
  }
  site.id = newUUID();
  site.createdAt = site.updatedAt = Server::now();
  auto r = store.exec(
      "INSERT INTO sites VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      {site.id, site.name, site.tenantID, site.access.mode,
       nlohmann::json(site.access.emails).dump(), nlohmann::json(site.access.domains).dump(),
       site.policyID, site.liveDeployID, site.createdAt, site.updatedAt});
  if (!r) return fail(r.error());
  if (Error e = tx.commit(); !e.ok()) return fail(e);
  return site;
}

// An empty deployID leaves the site with nothing live, and siteJSON then omits "liveDeployId".
Error setLiveDeploy(Store& store, const std::string& siteID, const std::string& deployID) {
  auto r = store.exec("UPDATE sites SET live_deploy_id = ?2, updated_at = ?3 WHERE site_id = ?1",
                      {siteID, deployID, Server::now()});
  return r ? Error{} : r.error();
}

std::optional<Deploy> deployOf(Store& store, const std::string& siteID,
                               const std::string& deployID) {
  // Both IDs must match, so a deploy of another site is reported as not found. The selected
  // columns follow the member order of Deploy, which is filled by position below.
  auto r = store.one(
      "SELECT deploy_id, site_id, state, created_at, file_count, total_bytes, message, "
      "source_ref, created_by FROM deploys WHERE site_id = ?1 AND deploy_id = ?2",
      {siteID, deployID});
  if (!r) return std::nullopt;
  return Deploy{r->text(0),    r->text(1), r->text(2), r->integer(3), r->integer(4),
                r->integer(5), r->text(6), r->text(7), r->text(8)};
}

// An ID or creation time already set by the caller is kept; an empty ID or a time of 0 is filled
// in.
Result<Deploy> addDeploy(Store& store, Deploy d) {
  if (d.id.empty()) d.id = newUUID();
  if (d.createdAt == 0) d.createdAt = Server::now();
  auto r = store.exec("INSERT INTO deploys VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                      {d.id, d.siteID, d.state, d.createdAt, d.fileCount, d.totalBytes, d.message,
                       d.sourceRef, d.createdBy});
  if (!r) return fail(r.error());
  return d;
}

// Members with nothing to say are left out rather than sent empty: the email and domain lists,
// live deploy, settings, blocked reason, policy and mount. "serving" is always present.
nlohmann::ordered_json siteJSON(Store& store, const Site& site, const std::string& base) {
  nlohmann::ordered_json j;
  j["siteId"] = site.id;
  j["name"] = site.name;
  j["tenantId"] = site.tenantID;
  nlohmann::ordered_json access;
  access["mode"] = site.access.mode;
  if (!site.access.emails.empty()) access["emails"] = site.access.emails;
  if (!site.access.domains.empty()) access["domains"] = site.access.domains;
  j["access"] = access;
  if (!site.liveDeployID.empty()) j["liveDeployId"] = site.liveDeployID;
  j["url"] = siteURL(base, site.name);
  j["createdAt"] = rfc3339(site.createdAt);
  j["updatedAt"] = rfc3339(site.updatedAt);
  if (!site.settings.empty()) {
    // The settings are stored as JSON text; parsing them nests an object in the answer instead of
    // a quoted string.
    j["settings"] = base::parseOrDiscard<nlohmann::ordered_json>(site.settings);
  }
  j["serving"] = site.serving;
  if (!site.blockedReason.empty()) j["blockedReason"] = site.blockedReason;
  if (!site.policyID.empty()) j["accessPolicyId"] = site.policyID;
  addAccessMembers(store, j, site);
  // Mount members are set by attachMount in siteByName and sitesOf, so a Site obtained another way
  // may lack them.
  if (!site.mountShell.empty()) {
    j["mountedIn"] = {{"shellName", site.mountShell},
                      {"prefix", site.mountPrefix},
                      {"url", mountURL(base, site.mountShell, site.mountPrefix)}};
  }
  return j;
}

std::optional<Site> siteInTenant(Store& store, const std::string& tenant, const std::string& name) {
  auto site = siteByName(store, name);
  // A site held by another tenant gives the same answer as a missing one. A caller that must tell
  // them apart, as for a taken name, needs siteByName.
  if (!site || site->tenantID != tenant) return std::nullopt;
  return site;
}

}  // namespace quillo::emulator
