/*
 * Converts a settings record between its protobuf message and JSON text, and lays user members
 * over a base record. The merge works on JSON: the base is printed, members are replaced by name,
 * and the result is read back strictly and validated. Reading a settings text or a file ends in
 * that same merge, with the defaults as the base. Both output forms and the merge start from one
 * printing helper, which also puts header names in a stable order. Nothing is shared between
 * calls; warnings go out through the caller's function.
 */
#include "siteconfig/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>

#include "base/files.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/quote.h"
#include "base/strings.h"

namespace quillo::siteconfig {
namespace {

namespace pb = google::protobuf;
using base::Json;

constexpr std::string_view kTrailingPrefix = "TRAILING_SLASH_";

std::string withoutProtoPrefix(std::string msg) {
  if (msg.starts_with("proto: ")) msg.erase(0, 7);
  return msg;
}

// The protobuf reader takes a few values that the proto3 JSON mapping refuses: a quoted word
// for a boolean, a single value or an object where a list belongs, and null inside a list.
// This walk refuses them first, in the reader's own wording; everything else is left to it.
std::string strictShape(const Json& v, const pb::Descriptor* d, const std::string& path) {
  if (!v.is_object()) return "";
  for (auto it = v.begin(); it != v.end(); ++it) {
    const pb::FieldDescriptor* f = d->FindFieldByName(it.key());
    if (f == nullptr) {
      for (int i = 0; i < d->field_count() && f == nullptr; ++i) {
        if (d->field(i)->json_name() == it.key()) f = d->field(i);
      }
    }
    // Unknown members are left for the protobuf reader to report. A null for a whole field is
    // valid in the proto3 mapping and means the default, which is how a null `index` empties the
    // list.
    if (f == nullptr || it->is_null()) continue;
    std::string where = path.empty() ? f->name() : path + "." + f->name();
    const Json& val = *it;
    // Protobuf counts a map field as repeated too, so this test must come before the next one;
    // otherwise the object in a header rule's `set` would be refused as not a list.
    if (f->is_map()) continue;
    if (f->is_repeated()) {
      if (!val.is_array()) {
        return fmt::format("({}): invalid value {} for a list", where,
                           val.dump(-1, ' ', false, Json::error_handler_t::replace));
      }
      for (size_t i = 0; i < val.size(); ++i) {
        std::string at = fmt::format("{}[{}]", where, i);
        if (val[i].is_null()) return fmt::format("({}): null is not allowed in a list", at);
        if (f->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
          if (auto e = strictShape(val[i], f->message_type(), at); !e.empty()) return e;
        }
      }
      continue;
    }
    if (f->type() == pb::FieldDescriptor::TYPE_BOOL && !val.is_boolean()) {
      return fmt::format("({}): invalid value {} for type TYPE_BOOL", where,
                         val.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    if (f->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
      if (auto e = strictShape(val, f->message_type(), where); !e.empty()) return e;
    }
  }
  return "";
}

// The strict mode runs the shape walk before the protobuf reader, so the walk's message wins when
// both would object. With ignoreUnknown the walk is skipped as well, and only the reader judges
// the text.
Result<SiteSettings> readWith(std::string_view json, bool ignoreUnknown) {
  SiteSettings s;
  if (!ignoreUnknown) {
    auto parsed = base::parseJSON(json);
    if (!parsed) return fail(parsed.error());
    if (auto e = strictShape(*parsed, SiteSettings::descriptor(), ""); !e.empty()) {
      return fail(Error::other(e));
    }
  }
  pb::util::JsonParseOptions opts;
  opts.ignore_unknown_fields = ignoreUnknown;
  auto st = pb::util::JsonStringToMessage(pb::StringPiece(json.data(), json.size()), &s, opts);
  if (!st.ok()) return fail(Error::other(withoutProtoPrefix(std::string(st.message()))));
  return s;
}

// Header maps come out of the protobuf writer in no particular order; sort them by name.
void sortHeaderMaps(Json& j) {
  auto h = j.find("headers");
  if (h == j.end() || !h->is_array()) return;
  for (Json& rule : *h) {
    auto set = rule.find("set");
    if (set == rule.end() || !set->is_object()) continue;
    std::vector<std::pair<std::string, Json>> entries;
    for (auto it = set->begin(); it != set->end(); ++it) entries.emplace_back(it.key(), *it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    // Json keeps members in insertion order, so filling a fresh object from the sorted entries
    // fixes the order of the output. The comparison is by byte: "A" comes before "a", and "a"
    // before "b".
    for (auto& [k, v] : entries) sorted[k] = std::move(v);
    *set = std::move(sorted);
  }
}

// The record in the proto3 JSON form, every field present or only populated ones.
Json protoJSON(const SiteSettings& s, bool everyField) {
  pb::util::JsonPrintOptions opts;
  opts.always_print_primitive_fields = everyField;
  std::string text;
  // Printing a well-formed message cannot fail.
  (void)pb::util::MessageToJsonString(s, &text, opts);
  auto parsed = base::parseJSON(text);
  Json j = parsed ? std::move(*parsed) : Json::object();
  sortHeaderMaps(j);
  return j;
}

bool isKnown(std::string_view name) {
  return std::find(kKnownKeys.begin(), kKnownKeys.end(), name) != kKnownKeys.end();
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

constexpr std::string_view kMountsWarning =
    ": mounts are not set in a file, ignoring it. Use `quillo mounts add <shell> /app1 <site>`.";

// An object's members as name to compact JSON text.
std::map<std::string, std::string> membersOf(const Json& obj) {
  std::map<std::string, std::string> out;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    out[it.key()] = it->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return out;
}

}  // namespace

SiteSettings defaultSettings() {
  SiteSettings s;
  s.add_index("index.html");
  s.add_index("README.md");
  s.set_render_markdown(true);
  s.set_clean_urls(true);
  s.set_trailing_slash(api::v1::TRAILING_SLASH_AUTO);
  s.set_spa(false);
  s.set_not_found("404.html");
  s.set_ignore_config_files(false);
  s.set_show_badge(true);
  return s;
}

Result<SiteSettings> readInput(std::string_view json) {
  return readWith(json, false);
}

Result<SiteSettings> readSaved(std::string_view json) {
  return readWith(json, true);
}

Result<SiteSettings> mergeSettings(const SiteSettings& base,
                                   const std::map<std::string, std::string>& user,
                                   std::string_view label, IgnoreConfigFiles allow,
                                   const Warn& warn) {
  // Starting from the base's full JSON is what keeps untouched keys at the base's values. That
  // includes showBadge, which is printed here but which no user member can reach, as it is not a
  // known key.
  Json work = protoJSON(base, true);
  for (const auto& [name, raw] : user) {
    if (name == "mounts") {
      warn(std::string(label) + std::string(kMountsWarning));
      continue;
    }
    if (!isKnown(name)) {
      warn(fmt::format("{}: ignoring unknown setting {}", label, base::quote(name)));
      continue;
    }
    if (name == "ignoreConfigFiles" && allow == IgnoreConfigFiles::no) {
      warn(fmt::format(
          "{}: ignoreConfigFiles is changed in the web app or with `quillo settings set`, "
          "ignoring it here",
          label));
      continue;
    }
    auto value = base::parseJSON(raw);
    if (!value) {
      return fail(Error::other(fmt::format("{}: settings.{}: {}", label, name,
                                           withoutProtoPrefix(value.error().text()))));
    }
    // Short words are expanded to the enum's name: "Add" becomes "TRAILING_SLASH_ADD". A full name
    // passes as it is, and a number skips this block because it is not a string.
    if (name == "trailingSlash" && value->is_string()) {
      std::string t = value->get<std::string>();
      if (!t.empty() && !t.starts_with(kTrailingPrefix)) {
        *value = std::string(kTrailingPrefix) + upper(t);
      }
    }
    Json one = Json::object();
    one[name] = *value;
    // Each member is first read in a record of its own, only for the error: a failure here can
    // name the setting, while the read of the whole record below can name just the label.
    if (auto r = readInput(base::encodeJSON(one)); !r) {
      return fail(Error::other(
          fmt::format("{}: settings.{}: {}", label, name, withoutProtoPrefix(r.error().text()))));
    }
    // Assignment replaces the value whole, so a user's list takes the place of the base's list and
    // is not appended to it.
    work[name] = std::move(*value);
  }
  auto merged = readInput(base::encodeJSON(work));
  if (!merged) return fail(Error::other(fmt::format("{}: {}", label, merged.error().text())));
  // Reading checks only types and names. A trailingSlash of 7 gets through it, because proto3
  // enums accept unknown numbers, and is refused here. The validator's text starts with the
  // field's path, so "settings." is put directly in front. The whole record is checked, the base's
  // values included.
  if (Error e = Validate(*merged); !e.ok()) {
    return fail(Error::wrap(fmt::format("{}: settings.{}", label, e.text()), e));
  }
  return merged;
}

Result<SiteSettings> parseSettings(std::string_view raw, std::string_view label, const Warn& warn) {
  auto parsed = base::parseJSON(raw);
  if (parsed && !parsed->is_object()) parsed = fail(Error::other("not a JSON object"));
  if (!parsed) {
    return fail(Error::other(
        fmt::format("{}: settings must be an object: {}", label, parsed.error().text())));
  }
  return mergeSettings(defaultSettings(), membersOf(*parsed), label, IgnoreConfigFiles::no, warn);
}

Result<SiteSettings> settingsFromFile(const std::string& path, const Warn& warn) {
  auto text = base::readRegularFile(path, base::kMaxSettingsFile);
  if (!text) return fail(text.error());
  // A successful read with no text inside stands for a file that does not exist, so the system's
  // wording for that is built here.
  if (!*text) return fail(Error::other(fmt::format("open {}: {}", path, std::strerror(ENOENT))));
  auto parsed = base::parseJSON(**text);
  if (parsed && !parsed->is_object()) parsed = fail(Error::other("not a JSON object"));
  if (!parsed) return fail(Error::other(fmt::format("{}: {}", path, parsed.error().text())));
  // When there is a "settings" member, its neighbours are dropped without a warning. Without one,
  // every top-level member counts as a setting, and one like "access" is warned about as unknown.
  auto it = parsed->find("settings");
  if (it != parsed->end()) {
    return parseSettings(it->dump(-1, ' ', false, Json::error_handler_t::replace), path, warn);
  }
  return mergeSettings(defaultSettings(), membersOf(*parsed), path, IgnoreConfigFiles::no, warn);
}

std::string settingsJSON(const SiteSettings& s, IgnoreConfigFiles include) {
  Json all = protoJSON(s, true);
  // "TRAILING_SLASH_AUTO" becomes "auto". An enum number without a name is printed as a number,
  // fails the string test and stays as it is.
  if (auto ts = all.find("trailingSlash"); ts != all.end() && ts->is_string()) {
    std::string t = ts->get<std::string>();
    if (t.starts_with(kTrailingPrefix)) t.erase(0, kTrailingPrefix.size());
    *ts = base::toLower(t);
  }
  Json out = Json::object();
  for (std::string_view key : kKnownKeys) {
    if (key == "ignoreConfigFiles" && include == IgnoreConfigFiles::no) continue;
    auto it = all.find(key);
    out[std::string(key)] = it != all.end() ? *it : Json();
  }
  return base::encodeJSON(out);
}

std::string wireJSON(const SiteSettings& s) {
  return base::encodeJSON(protoJSON(s, false));
}

Result<std::string> jsonValue(std::string_view key, std::string_view text) {
  if (key == "spa" || key == "cleanUrls" || key == "renderMarkdown" || key == "ignoreConfigFiles") {
    auto b = base::parseBool(text);
    if (!b) {
      return fail(Error::other(fmt::format("{}: {} is not true or false", key, base::quote(text))));
    }
    return std::string(*b ? "true" : "false");
  }
  if (key == "index") {
    auto items = base::splitList(text);
    // An empty list is given as null, which the reader takes as the field's default, so the merge
    // clears the base's index names.
    if (items.empty()) return std::string("null");
    Json list = Json::array();
    for (auto& i : items) list.push_back(i);
    return base::encodeJSON(list);
  }
  if (key == "notFound" || key == "trailingSlash") return base::encodeJSON(Json(std::string(text)));
  if (key == "redirects" || key == "headers" || key == "cache") {
    // Only the syntax is checked here. The text goes on unchanged, and wrong shapes or members
    // come to light when mergeSettings reads it.
    if (!base::parseJSON(text)) {
      return fail(Error::other(fmt::format(
          "{}: give a JSON list, like '[{{\"from\":\"/old\",\"to\":\"/new\",\"status\":301}}]'",
          key)));
    }
    return std::string(text);
  }
  std::vector<std::string> keys(kKnownKeys.begin(), kKnownKeys.end());
  return fail(Error::other(
      fmt::format("unknown setting {}: {}", base::quote(key), base::join(keys, ", "))));
}

}  // namespace quillo::siteconfig
