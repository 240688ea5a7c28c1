/*
 * Translates the control surface's words into serving values and keeps one row per site with that
 * value and its reason. A site without a row is one whose state was never set; siteFrom in
 * sites.cc then leaves the default in place.
 */
#include "emulator/records/site_state.h"

#include <map>

#include "emulator/records/schema.h"

namespace quillo::emulator {

Error createSiteStateSchema(Store& store) {
  // A table of its own, so that a data folder made before it keeps working.
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS site_state (
      site_id TEXT PRIMARY KEY REFERENCES sites(site_id),
      serving TEXT NOT NULL,
      blocked_reason TEXT NOT NULL DEFAULT '');
  )sql");
}

std::string servingFromWord(const std::string& word) {
  static const std::map<std::string, std::string> kWords = {
      {"ok", kServingOK},
      {"over_bandwidth", "SERVING_OVER_BANDWIDTH"},
      {"taken_down", "SERVING_TAKEN_DOWN"},
      {"held", "SERVING_HELD"}};
  auto it = kWords.find(word);
  // The match is exact, so "OK" gives "" too. Test for "" before calling setSiteState, which
  // stores the value it is given.
  return it == kWords.end() ? "" : it->second;
}

Error setSiteState(Store& store, const std::string& siteID, const std::string& serving,
                   const std::string& blockedReason) {
  auto r = store.exec(
      "INSERT INTO site_state VALUES (?1, ?2, ?3) "
      "ON CONFLICT(site_id) DO UPDATE SET serving = ?2, blocked_reason = ?3",
      {siteID, serving, serving == kServingOK ? std::string() : blockedReason});
  return r ? Error{} : r.error();
}

}  // namespace quillo::emulator
