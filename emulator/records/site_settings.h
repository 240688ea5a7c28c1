// A site's saved serving settings as the emulator keeps them: the record's wire form as JSON
// text, one row per site in the table site_settings, absent until the settings operation has
// saved some. The record is checked with the client's own rules before it is saved, so a
// record the client would refuse is refused here too.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/error.h"
#include "emulator/core/store.h"
#include "emulator/records/sites.h"

namespace quillo::emulator {

// The saved settings' wire form, or nothing when the site has none.
std::optional<std::string> savedSettingsText(Store& store, const std::string& siteID);

// Replaces the site's saved settings with `wire` (the wire form of a checked record).
Error saveSettings(Store& store, const std::string& siteID, const std::string& wire);

// Reads and checks a settings record sent by a client. On success the wire form to save; on
// failure the sentence to refuse it with.
Result<std::string> checkedSettings(const nlohmann::json& settings);

// Adds to a GetSite answer what it says about settings: "liveSettings" (what visitors are
// served with: the saved settings, else the defaults) and "liveSettingsSource"
// (SETTINGS_SOURCE_SITE or SETTINGS_SOURCE_DEFAULT).
void addLiveSettings(Store& store, const Site& site, nlohmann::ordered_json& answer);

}  // namespace quillo::emulator
