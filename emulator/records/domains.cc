/*
 * Stores the custom domains of sites and renders them as JSON with a status that mostly comes from
 * the clock. domainName brings a given name to its stored form, and the other functions compare
 * names exactly as passed, so callers normalise first. A row starts with an empty status, which
 * lets domainJSON derive the step from the domain's age; setDomainStatus replaces that with a
 * fixed one, and ageDomain shifts the start time the age is counted from.
 */
#include "emulator/records/domains.h"

#include "base/unicode_case.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"

namespace quillo::emulator {

namespace {

// domainFrom reads these by position, so both must change together.
constexpr const char* kColumns =
    "name, site_id, txt_name, txt_value, cname_target, created_at, status, error";

Domain domainFrom(const Row& r) {
  return Domain{r.text(0), r.text(1),    r.text(2), r.text(3),
                r.text(4), r.integer(5), r.text(6), r.text(7)};
}

// Expects lower-cased text, since capital ASCII letters are refused. The length is in bytes, and
// bytes from 0x80 up are accepted so that non-ASCII letters pass; the loop variable is unsigned to
// make that comparison work.
bool validLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (unsigned char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Error createDomainsSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS domains (
      name TEXT PRIMARY KEY,
      site_id TEXT NOT NULL REFERENCES sites(site_id),
      txt_name TEXT NOT NULL,
      txt_value TEXT NOT NULL,
      cname_target TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      status TEXT NOT NULL DEFAULT '',
      error TEXT NOT NULL DEFAULT '');
  )sql");
}

std::string domainName(const std::string& given) {
  std::string name = base::lowerText(given);
  if (name.empty() || name.size() > 253) return "";
  size_t labels = 0;
  // Running while start <= size gives a trailing dot one last, empty label, which is refused.
  // "a.b" yields "a" and "b", then start is 4 and the loop ends with two labels.
  for (size_t start = 0; start <= name.size(); ++labels) {
    size_t dot = std::min(name.find('.', start), name.size());
    if (!validLabel(std::string_view(name).substr(start, dot - start))) return "";
    start = dot + 1;
  }
  return labels >= 2 ? name : "";
}

std::vector<Domain> domainsOf(Store& store, const std::string& siteID) {
  std::vector<Domain> out;
  auto rows = store.query(std::string("SELECT ") + kColumns +
                              " FROM domains WHERE site_id = ?1 ORDER BY created_at, name",
                          {siteID});
  if (!rows) return out;
  for (const Row& r : *rows) out.push_back(domainFrom(r));
  return out;
}

std::optional<Domain> domainByName(Store& store, const std::string& name) {
  auto r = store.one(std::string("SELECT ") + kColumns + " FROM domains WHERE name = ?1", {name});
  if (!r) return std::nullopt;
  return domainFrom(*r);
}

// A name already held by any site breaks the primary key and returns an error. The status and
// error in `d` are not stored; both begin empty.
Error addDomain(Store& store, const Domain& d) {
  auto r = store.exec("INSERT INTO domains VALUES (?1, ?2, ?3, ?4, ?5, ?6, '', '')",
                      {d.name, d.siteID, d.txtName, d.txtValue, d.cnameTarget, d.createdAt});
  return r ? Error() : r.error();
}

// Matching on the site too keeps one site from removing another's domain.
Result<bool> removeDomain(Store& store, const std::string& siteID, const std::string& name) {
  auto r = store.exec("DELETE FROM domains WHERE site_id = ?1 AND name = ?2", {siteID, name});
  if (!r) return fail(r.error());
  return *r > 0;
}

Result<bool> setDomainStatus(Store& store, const std::string& name, const std::string& status,
                             const std::string& error) {
  auto r = store.exec("UPDATE domains SET status = ?2, error = ?3 WHERE name = ?1",
                      {name, status, error});
  if (!r) return fail(r.error());
  return *r > 0;
}

// Has no visible effect on the status once that has been set.
Result<bool> ageDomain(Store& store, const std::string& name, int64_t seconds) {
  auto r = store.exec("UPDATE domains SET created_at = created_at - ?2 WHERE name = ?1",
                      {name, seconds});
  if (!r) return fail(r.error());
  return *r > 0;
}

nlohmann::ordered_json domainJSON(const Server& s, const Domain& d) {
  static const char* kSteps[] = {"STATUS_VERIFYING", "STATUS_VERIFIED", "STATUS_CERT_PENDING",
                                 "STATUS_LIVE"};
  // With a step of 10 seconds, an age of 25 gives 2, certificate pending. The divisor is at least
  // 1 to avoid dividing by zero, and the clamp keeps older domains live.
  int64_t steps = (Server::now() - d.createdAt) / std::max<int64_t>(1, s.config().domainStep);
  std::string status = d.status.empty() ? kSteps[std::clamp<int64_t>(steps, 0, 3)] : d.status;
  nlohmann::ordered_json j;
  j["domain"] = d.name;
  j["status"] = status;
  j["txtName"] = d.txtName;
  j["txtValue"] = d.txtValue;
  j["cnameTarget"] = d.cnameTarget;
  if (!s.config().ingressIP.empty()) j["ingressIp"] = s.config().ingressIP;
  if (!d.error.empty()) j["error"] = d.error;
  j["createdAt"] = rfc3339(d.createdAt);
  // On the clock, verification is reached after one step; a set status counts as verified unless
  // it is verifying or error.
  if (d.status.empty() ? steps >= 1
                       : d.status != "STATUS_VERIFYING" && d.status != "STATUS_ERROR") {
    j["verifiedAt"] = rfc3339(d.createdAt + s.config().domainStep);
  }
  return j;
}

}  // namespace quillo::emulator
