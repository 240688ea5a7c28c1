// The serving settings as the deploy side of the emulator uses them: read from the wire form a
// deploy or a site carries, compared field by field for a plan, and applied when a deploy is
// served. The wire form leaves out zero values, so a member that is absent reads as its zero
// (false, empty, 0), never as "unchanged"; a site with no saved settings serves the defaults.
//
// Where the settings of a deploy come from (the settings source):
//  - a deploy that brought settings from a file (SETTINGS_SOURCE_FOLDER_FILE or _CONFIG_FLAG)
//    is served with those, unless its site ignores config files;
//  - every other deploy is served with its site's saved settings at the time of the request
//    (SETTINGS_SOURCE_SITE), or the defaults when the site has none (SETTINGS_SOURCE_DEFAULT).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/core/store.h"

namespace quillo::emulator {

struct ServingRedirect {
  std::string from, to;
  int status = 0;
};

struct ServingHeaderRule {
  std::string path;                                      // "for"
  std::vector<std::pair<std::string, std::string>> set;  // sorted by name
};

struct ServingCacheRule {
  std::string path;  // "for"
  int64_t maxAge = 0;
  bool immutable = false;
};

struct ServingSettings {
  std::vector<std::string> index;
  bool renderMarkdown = false;
  bool cleanUrls = false;
  std::string trailingSlash = "TRAILING_SLASH_UNSPECIFIED";
  bool spa = false;
  std::string notFound;
  std::vector<ServingRedirect> redirects;
  std::vector<ServingHeaderRule> headers;
  std::vector<ServingCacheRule> cache;
  bool ignoreConfigFiles = false;
  bool showBadge = false;
};

// index.html and README.md, Markdown, clean URLs, trailing slash auto, 404.html, the badge.
ServingSettings defaultServing();

// Reads the wire form (also accepting enum numbers and 64-bit numbers as strings). Nothing, with
// `why` set, when a member is unknown or of the wrong type.
std::optional<ServingSettings> servingFromJSON(const nlohmann::json& j, std::string& why);
// The wire form: only populated members, in field order.
nlohmann::ordered_json servingToJSON(const ServingSettings& s);

struct SettingChange {
  std::string field, before, after;
};
// What changes for a visitor from `before` to `after`: one entry per changed plain field (both
// texts set; a text that becomes empty has an empty `after`), and one per redirect, header or
// cache rule that is removed (`after` empty) or added (`before` empty). ignoreConfigFiles and
// showBadge are not deploy settings and are left out.
std::vector<SettingChange> settingChanges(const ServingSettings& before,
                                          const ServingSettings& after);

// The settings saved on the site, when it has any (the wire form the settings operation saved).
std::optional<nlohmann::json> savedSiteSettings(Store& store, const std::string& siteID);

// The site's saved settings, or the defaults; `source` becomes SETTINGS_SOURCE_SITE or
// SETTINGS_SOURCE_DEFAULT.
ServingSettings siteServing(Store& store, const std::string& siteID, std::string& source);

// True for the two sources that mean "from a file the deploy brought".
bool fromFile(const std::string& source);
// True for a name of the SettingsSource enumeration.
bool knownSource(const std::string& source);

}  // namespace quillo::emulator
