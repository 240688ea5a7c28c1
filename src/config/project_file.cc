/*
 * Turns JSON files into fileCfg records, writes such records back as JSON and lays one over
 * another. Both loaders follow the same path: read the file, parse it, decode it through a
 * JsonReader, then hand the parsed object to checkNested for warnings. They part on errors, as
 * loadConfig carries on with whatever was decoded while ruleFromConfigFile returns the first
 * problem it meets. The result of either can go through overlay, whose choices rest on hasRule.
 */
#include "config/project_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/files.h"
#include "base/quote.h"
#include "config/checks.h"

namespace quillo::config {
namespace {

// Matched exactly, while the reader ignores case: "Site" is decoded and still reported as unknown.
// A member added to the fileCfg decoder belongs here too, or loadConfig warns about a key it has
// just used.
const std::set<std::string, std::less<>> kTopKeys = {
    "dir", "site", "access", "emails", "domains", "requests", "settings", "activate", "identity"};
const std::set<std::string, std::less<>> kIdentityKeys = {"name", "icon", "background", "color",
                                                          "message"};
const std::set<std::string, std::less<>> kRequestsKeys = {"enabled", "expiryDays"};

// The object member `name` when it is an object.
const base::Json* objectMember(base::JsonReader& r, std::string_view name) {
  const base::Json* v = r.find(name);
  // A JSON null counts as an absent member; any other value that is not an object is recorded as
  // an error in the reader.
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_object()) {
    r.fail(name, "an object");
    return nullptr;
  }
  return v;
}

void warnUnknown(const Warn& warn, const std::string& path, const base::Json& obj,
                 const char* block, const std::set<std::string, std::less<>>& known) {
  auto it = obj.find(block);
  // A block of the wrong type is passed over without a warning, because the reader reports it
  // during decoding.
  if (it == obj.end() || !it->is_object()) return;
  for (const auto& [key, value] : it->items()) {
    if (!known.contains(key)) {
      warn(fmt::format("{}: ignoring unknown key {} in {}", path, base::quote(key), block));
    }
  }
}

}  // namespace

void decode(base::JsonReader& r, identityCfg& id) {
  r.text("name", id.Name);
  r.text("icon", id.Icon);
  r.text("background", id.Background);
  r.text("color", id.Color);
  r.text("message", id.Message);
}

void decode(base::JsonReader& r, requestsCfg& rq) {
  r.boolean("enabled", rq.Enabled);
  r.int32("expiryDays", rq.ExpiryDays);
}

base::Json toJSON(const identityCfg& id) {
  base::Json j = base::Json::object();
  if (!id.Name.empty()) j["name"] = id.Name;
  if (!id.Icon.empty()) j["icon"] = id.Icon;
  if (!id.Background.empty()) j["background"] = id.Background;
  if (!id.Color.empty()) j["color"] = id.Color;
  if (!id.Message.empty()) j["message"] = id.Message;
  return j;
}

base::Json toJSON(const requestsCfg& rq) {
  base::Json j = base::Json::object();
  // Written even when false, so a block that is present gives at least {"enabled":false} and is
  // still present when read back.
  j["enabled"] = rq.Enabled;
  if (rq.ExpiryDays != 0) j["expiryDays"] = rq.ExpiryDays;
  return j;
}

bool fileCfg::hasRuleKeys() const {
  // The requests block counts by being there, even with Enabled false.
  return policyName(Access).second || !Domains.empty() || Requests.has_value();
}

bool fileCfg::hasRule() const {
  return !Access.empty() || !Emails.empty() || hasRuleKeys();
}

std::string siteName(const std::optional<fileCfg>& file) {
  return file ? file->Site : "";
}

bool hasRuleKeys(const std::optional<fileCfg>& file) {
  return file && file->hasRuleKeys();
}

void decode(base::JsonReader& r, fileCfg& f) {
  r.text("site", f.Site);
  r.text("dir", f.Dir);
  r.text("access", f.Access);
  r.texts("emails", f.Emails);
  r.texts("domains", f.Domains);
  // The check comes first so that an absent block leaves the optional empty. An empty object still
  // sets it: "requests": {} gives a default requestsCfg, and that alone makes hasRuleKeys true.
  if (objectMember(r, "identity") != nullptr) {
    identityCfg id;
    r.record("identity", id);
    f.Identity = id;
  }
  if (objectMember(r, "requests") != nullptr) {
    requestsCfg rq;
    r.record("requests", rq);
    f.Requests = rq;
  }
  r.boolean("activate", f.Activate);
  r.raw("settings", f.Settings);
}

base::Json toJSON(const fileCfg& f) {
  base::Json j = base::Json::object();
  // The output keeps the order of these assignments, so moving one changes the text.
  j["site"] = f.Site;
  j["dir"] = f.Dir;
  j["access"] = f.Access;
  if (!f.Emails.empty()) j["emails"] = f.Emails;
  if (!f.Domains.empty()) j["domains"] = f.Domains;
  if (f.Identity) j["identity"] = toJSON(*f.Identity);
  if (f.Requests) j["requests"] = toJSON(*f.Requests);
  if (f.Activate) j["activate"] = true;
  if (!f.Settings.empty()) {
    // Text that does not parse is written as a JSON string, so the value is kept rather than
    // dropped.
    auto v = base::parseJSON(f.Settings);
    j["settings"] = v ? *v : base::Json(f.Settings);
  }
  return j;
}

void checkNested(const Warn& warn, const std::string& path, const base::Json& obj) {
  warnUnknown(warn, path, obj, "identity", kIdentityKeys);
  warnUnknown(warn, path, obj, "requests", kRequestsKeys);
}

Result<std::optional<fileCfg>> loadConfig(const Warn& warn,
                                          const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    std::filesystem::path path = folder / "quillo.json";
    auto data = base::readRegularFile(path, base::kMaxSettingsFile);
    if (!data) return fail(data.error());
    // An empty optional inside a successful result means there is no such file here; only then is
    // the next folder tried.
    if (!*data) continue;
    fileCfg f;
    auto parsed = base::parseJSON(**data);
    // A broken file skips this block and keeps an empty record, but it still ends the search
    // below.
    if (parsed && parsed->is_object()) {
      base::JsonReader r(*parsed);
      decode(r, f);  // a value of the wrong type leaves its field empty
      const std::string where = path.string();
      for (const auto& [key, value] : parsed->items()) {
        if (kTopKeys.contains(key)) continue;
        if (key == "mounts") {
          warn(where +
               ": mounts are not set in a file, ignoring it. Use `quillo mounts add <shell> /app1 "
               "<site>`.");
        } else {
          warn(fmt::format("{}: ignoring unknown key {}", where, base::quote(key)));
        }
      }
      checkNested(warn, where, *parsed);
    }
    // Set for a broken file as well. resolve joins the record's Dir to this folder.
    f.root = folder;
    return f;
  }
  return std::nullopt;
}

Result<fileCfg> ruleFromConfigFile(const std::filesystem::path& path, const Warn& warn) {
  auto text = base::readRegularFile(path, base::kMaxSettingsFile);
  if (!text) return fail(text.error());
  // The reader reports a missing file as an empty value, not as an error. A file named by the user
  // has to exist, so the usual "no such file" error is made here.
  if (!*text) {
    return fail(Error::other(fmt::format("open {}: {}", path.string(), std::strerror(ENOENT))));
  }
  auto parsed = base::parseJSON(**text);
  if (!parsed)
    return fail(Error::other(fmt::format("{}: {}", path.string(), parsed.error().text())));
  if (!parsed->is_object()) {
    return fail(Error::other(fmt::format("{}: the file must hold one JSON object", path.string())));
  }
  fileCfg f;
  base::JsonReader r(*parsed);
  decode(r, f);
  if (!r.error().ok())
    return fail(Error::other(fmt::format("{}: {}", path.string(), r.error().text())));
  checkNested(warn, path.string(), *parsed);
  return f;
}

std::optional<fileCfg> overlay(const std::optional<fileCfg>& file, const fileCfg& extra) {
  if (!extra.hasRule() && !extra.Identity) return file;
  fileCfg out = file ? *file : fileCfg{};
  // The four keys move as one rule, so none of the project's keys mix with the extra file's. With
  // Access "emails" in the project and only Domains {"x.org"} in the extra file, the result has
  // those domains and an empty Access.
  if (extra.hasRule()) {
    out.Access = extra.Access;
    out.Emails = extra.Emails;
    out.Domains = extra.Domains;
    out.Requests = extra.Requests;
  }
  if (extra.Identity) out.Identity = extra.Identity;
  return out;
}

}  // namespace quillo::config
