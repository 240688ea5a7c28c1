/*
 * Checks, stores and reads back the serving settings saved for a site. A record from a request
 * goes through checkedSettings, whose result is the text that saveSettings expects;
 * savedSettingsText reads that text again, and addLiveSettings falls back to the defaults when
 * there is none.
 */
#include "emulator/records/site_settings.h"

#include "base/json.h"
#include "emulator/core/server.h"
#include "emulator/records/schema.h"
#include "siteconfig/settings.h"

namespace quillo::emulator {

Error createSettingsSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS site_settings (
      site_id TEXT PRIMARY KEY REFERENCES sites(site_id),
      settings TEXT NOT NULL);
  )sql");
}

std::optional<std::string> savedSettingsText(Store& store, const std::string& siteID) {
  auto r = store.one("SELECT settings FROM site_settings WHERE site_id = ?1", {siteID});
  // A row with an empty text counts as no saved settings, the same as no row.
  if (!r || r->text(0).empty()) return std::nullopt;
  return r->text(0);
}

Error saveSettings(Store& store, const std::string& siteID, const std::string& wire) {
  // One transaction covers both writes, so new settings aren't committed without the site's new
  // updated_at.
  Store::Tx tx(store);
  auto r = store.exec(
      "INSERT INTO site_settings (site_id, settings) VALUES (?1, ?2) "
      "ON CONFLICT(site_id) DO UPDATE SET settings = excluded.settings",
      {siteID, wire});
  if (!r) return r.error();
  auto u =
      store.exec("UPDATE sites SET updated_at = ?2 WHERE site_id = ?1", {siteID, Server::now()});
  if (!u) return u.error();
  return tx.commit();
}

Result<std::string> checkedSettings(const nlohmann::json& settings) {
  if (!settings.is_object()) {
    return fail(Error::other("The request has no settings object, so there is nothing to save."));
  }
  auto rec = siteconfig::readInput(settings.dump());
  if (!rec) {
    return fail(Error::other("The settings couldn't be read: " + rec.error().text() + "."));
  }
  if (Error e = siteconfig::Validate(*rec); !e.ok()) {
    return fail(Error::other("The settings weren't saved: settings." + e.text() + "."));
  }
  // The text returned is written anew from the record that was read and validated, not copied from
  // the request.
  return siteconfig::wireJSON(*rec);
}

void addLiveSettings(Store& store, const Site& site, nlohmann::ordered_json& answer) {
  auto saved = savedSettingsText(store, site.id);
  std::string text = saved ? *saved : siteconfig::wireJSON(siteconfig::defaultSettings());
  answer["liveSettings"] = base::parseOrDiscard<nlohmann::ordered_json>(text);
  // Both members depend on the same `saved`, so the source named fits the settings given.
  answer["liveSettingsSource"] = saved ? "SETTINGS_SOURCE_SITE" : "SETTINGS_SOURCE_DEFAULT";
}

}  // namespace quillo::emulator
