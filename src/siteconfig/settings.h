// The serving-settings record in its three JSON forms, the defaults, and the merge of what a
// user writes over a base record.
//
//  - wire form (`wireJSON`): what goes to the service: only populated fields, enums by name,
//    64-bit numbers as digit strings, header maps as objects;
//  - display form (`settingsJSON`): every settable key in a fixed order with every nested field
//    present, the trailing-slash policy by its short name ("auto");
//  - input form (`readInput`, through `mergeSettings`): what users write in quillo.json, a
//    --config file or "settings set": any of the settable keys; nested records accept the JSON
//    names and the schema's field names, enums by name or number, 64-bit numbers as numbers or
//    strings; a member a record does not have is an error.
//
// Every routine that returns a record has passed it through `Validate`, so a record from here
// can be sent as it is. Warnings never stop anything; they are handed to the caller's function.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "siteconfig/validate.h"

namespace quillo::siteconfig {

using Warn = std::function<void(std::string_view)>;

// Whether `ignoreConfigFiles` takes part: may a merge set it, does the display form show it.
enum class IgnoreConfigFiles { no, yes };

// The settable keys, in display order. `showBadge` is not among them: every merge keeps the
// base record's value.
inline constexpr std::array<std::string_view, 10> kKnownKeys = {
    "index",    "renderMarkdown", "cleanUrls", "trailingSlash", "spa",
    "notFound", "redirects",      "headers",   "cache",         "ignoreConfigFiles"};

// index.html and README.md, Markdown and clean URLs on, trailing slash auto, single-page mode
// off, 404.html, no rules, config files not ignored, the badge shown.
SiteSettings defaultSettings();

// Reads an input-form settings object (JSON text) and merges it over the defaults, with
// ignoreConfigFiles not allowed. `label` names where the text came from and starts every
// message. Not an object: "<label>: settings must be an object: <reason>".
Result<SiteSettings> parseSettings(std::string_view raw, std::string_view label, const Warn& warn);

// Reads a file named with --config: its "settings" member when it has one, else the whole
// file, through parseSettings with the path as label. An unreadable file fails with the
// system's reason, one that is not regular or is over base::kMaxSettingsFile as
// base::readRegularFile says; one that is not a JSON object with "<path>: <reason>".
Result<SiteSettings> settingsFromFile(const std::string& path, const Warn& warn);

// Lays the user's members (name to raw JSON value) over `base` and validates the result. The
// base is not changed. Failures name the label and the setting, as in
// "quillo.json: settings.redirects[0].from: \"old\" must start with /".
Result<SiteSettings> mergeSettings(const SiteSettings& base,
                                   const std::map<std::string, std::string>& user,
                                   std::string_view label, IgnoreConfigFiles allow,
                                   const Warn& warn);

// The display form as compact JSON text; `ignoreConfigFiles` only with IgnoreConfigFiles::yes.
std::string settingsJSON(const SiteSettings& s, IgnoreConfigFiles include);

// The wire form as compact JSON text.
std::string wireJSON(const SiteSettings& s);

// The raw JSON value of one "settings set" argument key=text, or why it is refused.
Result<std::string> jsonValue(std::string_view key, std::string_view text);

// Reads a whole settings object in the input form (strictly: unknown members fail). The
// record is not validated.
Result<SiteSettings> readInput(std::string_view json);

// Reads settings the service sent (saved settings of a site): members the record does not
// have are ignored. The record is not validated.
Result<SiteSettings> readSaved(std::string_view json);

}  // namespace quillo::siteconfig
