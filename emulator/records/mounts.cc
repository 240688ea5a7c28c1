/*
 * Stores and looks up mounts in the `mounts` table and copies a site's mount onto its Site record.
 * addMount compares and stores the prefix exactly as given, so a caller has to pass it through
 * mountPrefix first.
 */
#include "emulator/records/mounts.h"

namespace quillo::emulator {

namespace {

// Reads columns by position: each SELECT whose rows come here must list shell_id, prefix, site_id,
// created_at in this order.
Mount mountFrom(const Row& r) {
  return Mount{r.text(0), r.text(1), r.text(2), r.integer(3)};
}

}  // namespace

std::vector<Mount> mountsOf(Store& store, const std::string& shellID) {
  std::vector<Mount> out;
  auto rows = store.query(
      "SELECT shell_id, prefix, site_id, created_at FROM mounts WHERE shell_id = ?1 ORDER BY "
      "prefix",
      {shellID});
  // A failed query looks the same to the caller as a shell without mounts.
  if (!rows) return out;
  for (const Row& r : *rows) out.push_back(mountFrom(r));
  return out;
}

std::optional<Mount> mountOfSite(Store& store, const std::string& siteID) {
  auto r = store.one("SELECT shell_id, prefix, site_id, created_at FROM mounts WHERE site_id = ?1",
                     {siteID});
  if (!r) return std::nullopt;
  return mountFrom(*r);
}

Error addMount(Store& store, const Mount& m) {
  // Opened before the checks, so that they and the insert belong to one transaction; a refusal
  // returns without committing.
  Store::Tx tx(store);
  if (mountOfSite(store, m.siteID)) return Error::other("the site is mounted already");
  auto used = mountsOf(store, m.shellID);
  for (const Mount& other : used) {
    if (other.prefix == m.prefix) return Error::other("the prefix is used in that shell");
  }
  if (static_cast<int64_t>(used.size()) >= kMountLimit) {
    return Error::other("the shell holds the most mounts it may");
  }
  // No columns are named, so the values must follow the table's own column order.
  auto r = store.exec("INSERT INTO mounts VALUES (?1, ?2, ?3, ?4)",
                      {m.shellID, m.prefix, m.siteID, m.createdAt});
  if (!r) return r.error();
  return tx.commit();
}

Result<bool> removeMount(Store& store, const std::string& shellID, const std::string& prefix) {
  auto r = store.exec("DELETE FROM mounts WHERE shell_id = ?1 AND prefix = ?2", {shellID, prefix});
  if (!r) return fail(r.error());
  // The statement's result is the number of rows deleted.
  return *r > 0;
}

std::string mountPrefix(std::string given) {
  while (!given.empty() && given.front() == '/') given.erase(0, 1);
  while (!given.empty() && given.back() == '/') given.pop_back();
  // "/docs/" has become "docs" by now, and "//" has become empty. The length is in bytes.
  if (given.empty() || given.size() > 42 || given == "." || given == "..") return "";
  for (char c : given) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    // An inner slash ends here too, so "a/b" is refused.
    if (!ok) return "";
  }
  return given;
}

void attachMount(Store& store, Site& site) {
  auto r = store.one(
      "SELECT s.name, m.prefix FROM mounts m JOIN sites s ON s.site_id = m.shell_id "
      "WHERE m.site_id = ?1",
      {site.id});
  // Without a mount the site's fields stay as they were.
  if (!r) return;
  site.mountShell = r->text(0);
  site.mountPrefix = r->text(1);
}

}  // namespace quillo::emulator
