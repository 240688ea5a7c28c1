/*
 * Converts serving settings between JSON and ServingSettings, describes the changes between two of
 * them, and picks the settings a site is served with. servingFromJSON() is strict: an unknown
 * member or a wrong type refuses the whole document, with the reason in `why`. siteServing() takes
 * the saved settings if they pass it and the defaults otherwise, and reports which it was in
 * `source`.
 */
#include "emulator/records/deploy_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "emulator/records/site_settings.h"

namespace quillo::emulator {

namespace {

// The position is the number servingFromJSON() accepts for each name, so the order must not
// change; servingToJSON() also relies on entry 0 being the unspecified one.
const char* const kSlashes[] = {"TRAILING_SLASH_UNSPECIFIED", "TRAILING_SLASH_AUTO",
                                "TRAILING_SLASH_ADD", "TRAILING_SLASH_REMOVE"};

// Used by knownSource() for membership only, so the order carries no meaning here.
const char* const kSources[] = {"SETTINGS_SOURCE_UNSPECIFIED", "SETTINGS_SOURCE_CONFIG_FLAG",
                                "SETTINGS_SOURCE_FOLDER_FILE", "SETTINGS_SOURCE_SITE",
                                "SETTINGS_SOURCE_DEFAULT"};

// Like the two readers after it, takes null as "not given": it succeeds and leaves `out` as it
// was. Callers pass null for a missing member, so `out` must hold its fallback beforehand.
bool readBool(const nlohmann::json& v, const char* name, bool& out, std::string& why) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) {
    why = fmt::format("{} must be true or false", name);
    return false;
  }
  out = v.get<bool>();
  return true;
}

bool readText(const nlohmann::json& v, const char* name, std::string& out, std::string& why) {
  if (v.is_null()) return true;
  if (!v.is_string()) {
    why = fmt::format("{} must be a text", name);
    return false;
  }
  out = v.get<std::string>();
  return true;
}

// Takes a JSON integer or the same number as text, the form in which servingToJSON() writes
// maxAge. A number with a fraction, such as 1.5, is refused.
bool readInt(const nlohmann::json& v, const std::string& name, int64_t& out, std::string& why) {
  if (v.is_null()) return true;
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_string()) {
    const std::string t = v.get<std::string>();
    size_t used = 0;
    try {
      out = std::stoll(t, &used);
    } catch (...) {
      // stoll() throws for text without a number and for one out of range; with `used` at 0, both
      // reach the refusal below.
      used = 0;
    }
    // The whole text must have been read: for "12x" stoll() stops after 2 of 3 characters, so it
    // is refused. `out` may have been written by then, so it counts only when this returns true.
    if (!t.empty() && used == t.size()) return true;
  }
  why = name + " must be a whole number";
  return false;
}

// Checks that `j` is an object whose members are all among `known`.
bool onlyMembers(const nlohmann::json& j, const std::string& where,
                 std::initializer_list<const char*> known, std::string& why) {
  if (!j.is_object()) {
    why = where + " must be an object";
    return false;
  }
  for (const auto& [k, v] : j.items()) {
    // A misspelt member is thus reported by name rather than silently ignored.
    if (std::none_of(known.begin(), known.end(), [&](const char* n) { return k == n; })) {
      why = fmt::format("{} has no member \"{}\"", where, k);
      return false;
    }
  }
  return true;
}

std::string onOff(bool b) {
  return b ? "on" : "off";
}

// 15 is the length of the prefix, so "TRAILING_SLASH_AUTO" becomes "auto". A text without the
// prefix is only put in lower case.
std::string shortSlash(const std::string& full) {
  std::string t = full.starts_with("TRAILING_SLASH_") ? full.substr(15) : full;
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return t;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// These texts serve both for display and as the identity listChanges() compares, so each part that
// should count as a change must appear in them.
std::vector<std::string> redirectTexts(const ServingSettings& s) {
  std::vector<std::string> out;
  for (const auto& r : s.redirects)
    out.push_back(fmt::format("{} → {} ({})", r.from, r.to, r.status));
  return out;
}

std::vector<std::string> headerTexts(const ServingSettings& s) {
  std::vector<std::string> out;
  for (const auto& h : s.headers) {
    // Gives one text for each header rather than for each rule, so changing one header of a rule
    // reports that header alone. A rule that sets nothing gives no text.
    for (const auto& [k, v] : h.set) out.push_back(fmt::format("{}: {}: {}", h.path, k, v));
  }
  return out;
}

std::vector<std::string> cacheTexts(const ServingSettings& s) {
  std::vector<std::string> out;
  // A rule with maxAge 60 that is immutable reads "path: max-age=60, immutable", with its own path
  // in front.
  for (const auto& c : s.cache) {
    out.push_back(
        fmt::format("{}: max-age={}{}", c.path, c.maxAge, c.immutable ? ", immutable" : ""));
  }
  return out;
}

// Reports removals first, with an empty "after", then additions, with an empty "before". An edited
// entry shows up as one of each: a redirect whose status goes from 301 to 302 is removed and
// added.
void listChanges(const char* field, const std::vector<std::string>& before,
                 const std::vector<std::string>& after, std::vector<SettingChange>& out) {
  std::multiset<std::string> b(before.begin(), before.end()), a(after.begin(), after.end());
  for (const auto& t : before) {
    // Only presence is compared, so an entry that merely moves within the list reports nothing.
    if (a.count(t) == 0) out.push_back({field, t, ""});
  }
  for (const auto& t : after) {
    if (b.count(t) == 0) out.push_back({field, "", t});
  }
}

}  // namespace

// Fields not set here keep the initial values of ServingSettings. siteServing() uses this only as
// a whole, never to fill gaps in saved settings.
ServingSettings defaultServing() {
  ServingSettings s;
  s.index = {"index.html", "README.md"};
  s.renderMarkdown = true;
  s.cleanUrls = true;
  s.trailingSlash = "TRAILING_SLASH_AUTO";
  s.notFound = "404.html";
  s.showBadge = true;
  return s;
}

std::optional<ServingSettings> servingFromJSON(const nlohmann::json& j, std::string& why) {
  if (!onlyMembers(j, "settings",
                   {"index", "renderMarkdown", "cleanUrls", "trailingSlash", "spa", "notFound",
                    "redirects", "headers", "cache", "ignoreConfigFiles", "showBadge"},
                   why)) {
    return std::nullopt;
  }
  // A member missing from `j` keeps the initial value of ServingSettings; it is not taken from
  // defaultServing().
  ServingSettings s;
  auto at = [&](const char* k) -> const nlohmann::json& {
    // Static because `at` returns a reference, which must outlive the call. The contains() test is
    // required too: operator[] on a const object must not be given a missing key.
    static const nlohmann::json null;
    return j.contains(k) ? j[k] : null;
  };
  if (const auto& v = at("index"); !v.is_null()) {
    // The comma expression sets `why` and then returns nullopt; the same form is used for the
    // other lists.
    if (!v.is_array()) return why = "settings.index must be a list of texts", std::nullopt;
    for (const auto& e : v) {
      if (!e.is_string()) return why = "settings.index must be a list of texts", std::nullopt;
      s.index.push_back(e.get<std::string>());
    }
  }
  if (!readBool(at("renderMarkdown"), "settings.renderMarkdown", s.renderMarkdown, why) ||
      !readBool(at("cleanUrls"), "settings.cleanUrls", s.cleanUrls, why) ||
      !readBool(at("spa"), "settings.spa", s.spa, why) ||
      !readBool(at("ignoreConfigFiles"), "settings.ignoreConfigFiles", s.ignoreConfigFiles, why) ||
      !readBool(at("showBadge"), "settings.showBadge", s.showBadge, why) ||
      !readText(at("notFound"), "settings.notFound", s.notFound, why)) {
    return std::nullopt;
  }
  if (const auto& v = at("trailingSlash"); !v.is_null()) {
    // The range is tested before the number is used as an index into kSlashes: 2 gives
    // "TRAILING_SLASH_ADD", while 4 or -1 falls through to the error.
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 3) {
      s.trailingSlash = kSlashes[v.get<int64_t>()];
    } else if (v.is_string() && std::find(std::begin(kSlashes), std::end(kSlashes),
                                          v.get<std::string>()) != std::end(kSlashes)) {
      s.trailingSlash = v.get<std::string>();
    } else {
      why =
          "settings.trailingSlash must be one of TRAILING_SLASH_AUTO, TRAILING_SLASH_ADD, "
          "TRAILING_SLASH_REMOVE";
      return std::nullopt;
    }
  }
  if (const auto& v = at("redirects"); !v.is_null()) {
    if (!v.is_array()) return why = "settings.redirects must be a list", std::nullopt;
    for (size_t i = 0; i < v.size(); ++i) {
      std::string where = fmt::format("settings.redirects[{}]", i);
      // This must come first: value() throws on anything but an object, and onlyMembers() has
      // refused those.
      if (!onlyMembers(v[i], where, {"from", "to", "status"}, why)) return std::nullopt;
      ServingRedirect r;
      // Stays 0 when the member is missing, and servingToJSON() leaves out a status of 0.
      int64_t status = 0;
      if (!readText(v[i].value("from", nlohmann::json()), "from", r.from, why) ||
          !readText(v[i].value("to", nlohmann::json()), "to", r.to, why) ||
          !readInt(v[i].value("status", nlohmann::json()), where + ".status", status, why)) {
        return std::nullopt;
      }
      r.status = static_cast<int>(status);
      s.redirects.push_back(r);
    }
  }
  if (const auto& v = at("headers"); !v.is_null()) {
    if (!v.is_array()) return why = "settings.headers must be a list", std::nullopt;
    for (size_t i = 0; i < v.size(); ++i) {
      std::string where = fmt::format("settings.headers[{}]", i);
      if (!onlyMembers(v[i], where, {"for", "set"}, why)) return std::nullopt;
      ServingHeaderRule h;
      if (!readText(v[i].value("for", nlohmann::json()), "for", h.path, why)) return std::nullopt;
      if (v[i].contains("set") && !v[i]["set"].is_null()) {
        if (!v[i]["set"].is_object()) return why = where + ".set must be an object", std::nullopt;
        for (const auto& [k, val] : v[i]["set"].items()) {
          if (!val.is_string()) return why = where + ".set values must be texts", std::nullopt;
          h.set.emplace_back(k, val.get<std::string>());
        }
      }
      // Ordered by header name, then value, so equal sets compare and print alike.
      std::sort(h.set.begin(), h.set.end());
      s.headers.push_back(h);
    }
  }
  if (const auto& v = at("cache"); !v.is_null()) {
    if (!v.is_array()) return why = "settings.cache must be a list", std::nullopt;
    for (size_t i = 0; i < v.size(); ++i) {
      std::string where = fmt::format("settings.cache[{}]", i);
      if (!onlyMembers(v[i], where, {"for", "maxAge", "max_age", "immutable"}, why)) {
        return std::nullopt;
      }
      ServingCacheRule c;
      // "maxAge" wins when both spellings are given, even if it is null; "max_age" is read only
      // when the other is absent.
      const auto& age =
          v[i].contains("maxAge") ? v[i]["maxAge"] : v[i].value("max_age", nlohmann::json());
      if (!readText(v[i].value("for", nlohmann::json()), "for", c.path, why) ||
          !readInt(age, where + ".maxAge", c.maxAge, why) ||
          !readBool(v[i].value("immutable", nlohmann::json()), "immutable", c.immutable, why)) {
        return std::nullopt;
      }
      s.cache.push_back(c);
    }
  }
  return s;
}

// Leaves out empty, false and zero values. They read back unchanged only as long as
// ServingSettings starts with those same values. The ordered type keeps members in the order they
// are added, so equal settings give the same text.
nlohmann::ordered_json servingToJSON(const ServingSettings& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!s.index.empty()) j["index"] = s.index;
  if (s.renderMarkdown) j["renderMarkdown"] = true;
  if (s.cleanUrls) j["cleanUrls"] = true;
  if (s.trailingSlash != kSlashes[0]) j["trailingSlash"] = s.trailingSlash;
  if (s.spa) j["spa"] = true;
  if (!s.notFound.empty()) j["notFound"] = s.notFound;
  if (!s.redirects.empty()) {
    auto& list = j["redirects"] = nlohmann::ordered_json::array();
    for (const auto& r : s.redirects) {
      nlohmann::ordered_json e = nlohmann::ordered_json::object();
      if (!r.from.empty()) e["from"] = r.from;
      if (!r.to.empty()) e["to"] = r.to;
      if (r.status != 0) e["status"] = r.status;
      list.push_back(e);
    }
  }
  if (!s.headers.empty()) {
    auto& list = j["headers"] = nlohmann::ordered_json::array();
    for (const auto& h : s.headers) {
      nlohmann::ordered_json e = nlohmann::ordered_json::object();
      if (!h.path.empty()) e["for"] = h.path;
      if (!h.set.empty()) {
        nlohmann::ordered_json set = nlohmann::ordered_json::object();
        for (const auto& [k, v] : h.set) set[k] = v;
        e["set"] = set;
      }
      list.push_back(e);
    }
  }
  if (!s.cache.empty()) {
    auto& list = j["cache"] = nlohmann::ordered_json::array();
    for (const auto& c : s.cache) {
      nlohmann::ordered_json e = nlohmann::ordered_json::object();
      if (!c.path.empty()) e["for"] = c.path;
      // Written as text, not as a number; readInt() accepts both.
      if (c.maxAge != 0) e["maxAge"] = std::to_string(c.maxAge);
      if (c.immutable) e["immutable"] = true;
      list.push_back(e);
    }
  }
  if (s.ignoreConfigFiles) j["ignoreConfigFiles"] = true;
  if (s.showBadge) j["showBadge"] = true;
  return j;
}

// Single values yield at most one entry each, with both sides filled from the texts compared;
// lists go through listChanges(). Equal settings give an empty result, and entries follow the
// fixed order of the calls below.
std::vector<SettingChange> settingChanges(const ServingSettings& before,
                                          const ServingSettings& after) {
  std::vector<SettingChange> out;
  auto text = [&](const char* field, const std::string& b, const std::string& a) {
    if (b != a) out.push_back({field, b, a});
  };
  text("index", joined(before.index), joined(after.index));
  text("renderMarkdown", onOff(before.renderMarkdown), onOff(after.renderMarkdown));
  text("cleanUrls", onOff(before.cleanUrls), onOff(after.cleanUrls));
  text("trailingSlash", shortSlash(before.trailingSlash), shortSlash(after.trailingSlash));
  text("spa", onOff(before.spa), onOff(after.spa));
  text("notFound", before.notFound, after.notFound);
  listChanges("redirects", redirectTexts(before), redirectTexts(after), out);
  listChanges("headers", headerTexts(before), headerTexts(after), out);
  listChanges("cache", cacheTexts(before), cacheTexts(after), out);
  return out;
}

// Gives nothing when no text is saved and also when it does not parse to an object, so callers
// treat unreadable settings as unsaved.
std::optional<nlohmann::json> savedSiteSettings(Store& store, const std::string& siteID) {
  auto text = savedSettingsText(store, siteID);
  if (!text) return std::nullopt;
  auto j = base::parseOrDiscard<nlohmann::json>(*text);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// There is no mixing of the two: a single bad member in the saved settings brings back all the
// defaults. The reason in `why` is dropped, and `source` is the only sign of what happened.
ServingSettings siteServing(Store& store, const std::string& siteID, std::string& source) {
  if (auto saved = savedSiteSettings(store, siteID)) {
    std::string why;
    if (auto s = servingFromJSON(*saved, why)) {
      source = "SETTINGS_SOURCE_SITE";
      return *s;
    }
  }
  source = "SETTINGS_SOURCE_DEFAULT";
  return defaultServing();
}

// True for the folder's own file and for one named by the flag; settings saved for the site and
// the defaults give false.
bool fromFile(const std::string& source) {
  return source == "SETTINGS_SOURCE_FOLDER_FILE" || source == "SETTINGS_SOURCE_CONFIG_FLAG";
}

// The match is exact, including case, and "SETTINGS_SOURCE_UNSPECIFIED" counts as known. find()
// compares contents, since one side is a std::string.
bool knownSource(const std::string& source) {
  return std::find(std::begin(kSources), std::end(kSources), source) != std::end(kSources);
}

}  // namespace quillo::emulator
