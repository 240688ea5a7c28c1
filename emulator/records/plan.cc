/*
 * Works out what a deploy would do before it is made, and reads the parts of a request that this
 * needs. The file list is checked entry by entry and then for repeated paths; computePlan sets it
 * against the live deploy, the contents the tenant holds, its quota and the settings and access
 * rule that would apply. Whatever stands in the way is collected as a problem in the answer
 * instead of ending the work, so one plan can report several. A fingerprint over the planned state
 * closes the answer.
 */
#include "emulator/records/plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "base/bytes.h"
#include "base/encoding.h"
#include "emulator/core/crypto.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/access.h"
#include "emulator/records/accounts.h"
#include "emulator/records/objects.h"

namespace quillo::emulator {

namespace {

// Upper-case digits are refused because hashes are compared as plain text here: "AB" and "ab"
// would count as two contents.
bool hex64(const std::string& t) {
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Accepts a whole number or its decimal digits as a text. `out` is written only when the result is
// true.
bool readSize(const nlohmann::json& v, int64_t& out) {
  if (v.is_number_integer()) {
    // is_number_integer also holds for unsigned numbers. One above the int64_t range turns
    // negative here, 18446744073709551615 into -1, and checkFile then refuses it as negative.
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) return false;
  if (v.is_string()) {
    const std::string t = v.get<std::string>();
    // Eighteen digits always fit an int64_t, so stoll cannot throw. The bound is on length, not
    // value: the 19 digits 1234567890123456789 would fit but are refused. A sign is no digit, so
    // "-1" fails as well.
    if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), ::isdigit)) return false;
    out = std::stoll(t);
    return true;
  }
  return false;
}

// One text per access rule, for the fingerprint. Mode M with the domains d1 and d2 gives
// "M||d1,d2,". The order of the entries counts, so the same rule listed in another order gives
// another fingerprint.
std::string ruleText(const AccessRule& a) {
  std::string out = a.mode + "|";
  for (const auto& e : a.emails) out += e + ",";
  out += "|";
  for (const auto& d : a.domains) out += d + ",";
  return out;
}

}  // namespace

// Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx), so
// "é", two bytes long, counts as one.
size_t charCount(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Checks path, hash and size in this order and reports the first fault, so the order decides which
// message a client sees. A null pointer stands for a member that is missing or, for path and hash,
// not a text. On failure `d` may already hold a size but neither path nor hash.
bool checkFile(size_t i, const FileFields& f, DeployFile& d, std::string& why) {
  if (f.path == nullptr) {
    why = fmt::format("files[{}].path must be a text", i);
    return false;
  }
  if (f.sha256 == nullptr || !hex64(*f.sha256)) {
    why = fmt::format("files[{}].sha256 must be 64 lower-case hexadecimal digits", i);
    return false;
  }
  // A missing or null size is no fault; d.size then keeps the value the caller's DeployFile came
  // with.
  if (f.size != nullptr && !f.size->is_null() && !readSize(*f.size, d.size)) {
    why = fmt::format("files[{}].size must be a whole number", i);
    return false;
  }
  if (d.size < 0) {
    why = fmt::format("files[{}].size must not be negative", i);
    return false;
  }
  d.path = *f.path;
  d.sha256 = *f.sha256;
  return true;
}

std::optional<std::vector<DeployFile>> filesFromJSON(const nlohmann::json& j, std::string& why) {
  std::vector<DeployFile> out;
  // No list at all counts as an empty one; computePlan is where a deploy without files becomes a
  // problem.
  if (j.is_null()) return out;
  if (!j.is_array()) {
    why = "\"files\" must be a list";
    return std::nullopt;
  }
  out.reserve(j.size());
  bool failed = false;
  for (size_t i = 0; i < j.size() && !failed; ++i) {
    const auto& f = j[i];
    if (!f.is_object()) {
      why = fmt::format("files[{}] must be an object", i);
      failed = true;
      break;
    }
    DeployFile d;
    auto path = f.find("path");
    auto sha = f.find("sha256");
    auto size = f.find("size");
    FileFields fields;
    // The fields point into `j` and copy nothing, so they hold only as long as the tree is
    // unchanged.
    if (path != f.end() && path->is_string()) fields.path = &path->get_ref<const std::string&>();
    if (sha != f.end() && sha->is_string()) fields.sha256 = &sha->get_ref<const std::string&>();
    if (size != f.end()) fields.size = &*size;
    if (!checkFile(i, fields, d, why)) failed = true;
    if (!failed) out.push_back(std::move(d));
  }
  // Called after a fault too, with the entries before it, since a path repeated among those takes
  // precedence.
  return endFileList(std::move(out), failed, why);
}

// Ends a list with the check for repeated paths. It runs before `failed` is looked at, and its
// message replaces the one in `why`: for the paths a, a and then a faulty entry the repeat is
// reported, while for a, a faulty entry and a again it is the fault, as the last entry was never
// read.
std::optional<std::vector<DeployFile>> endFileList(std::vector<DeployFile> read, bool failed,
                                                   std::string& why) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(read.size());
  for (const DeployFile& d : read) {
    if (!seen.insert(d.path).second) {
      why = "the path " + quote(d.path) + " appears more than once";
      return std::nullopt;
    }
  }
  if (failed) return std::nullopt;
  return read;
}

// Settings sent with the request win over the site's own, unless the site ignores config files.
// `source` always names where the chosen ones came from.
ResolvedSettings resolveSettings(Store& store, const std::optional<Site>& site,
                                 const std::optional<ServingSettings>& sent,
                                 const std::string& sentSource) {
  ResolvedSettings r;
  std::string siteSource = "SETTINGS_SOURCE_DEFAULT";
  ServingSettings siteSettings = site ? siteServing(store, site->id, siteSource) : defaultServing();
  bool ignores = site && ignoresConfigFiles(store, *site);
  if (sent && !ignores) {
    r.serving = *sent;
    // This flag stays the site's own, so a request cannot change it through the settings it sends.
    r.serving.ignoreConfigFiles = siteSettings.ignoreConfigFiles;
    r.source = sentSource.empty() || sentSource == "SETTINGS_SOURCE_UNSPECIFIED"
                   ? "SETTINGS_SOURCE_FOLDER_FILE"
                   : sentSource;
    r.fromRequest = true;
    return r;
  }
  r.serving = siteSettings;
  r.source = siteSource;
  // Sent settings get this far only when the site ignores them, so the flag tells that they were
  // dropped.
  r.configIgnored = sent.has_value();
  return r;
}

// What is served at present: the live deploy's settings, else the site's own, else the defaults. A
// live ID whose deploy is not found falls back to the site's. The source is of no interest here
// and is dropped.
ServingSettings servingNow(Store& store, const std::optional<Site>& site) {
  if (!site) return defaultServing();
  std::string source;
  if (!site->liveDeployID.empty()) {
    if (auto d = deployOf(store, site->id, site->liveDeployID))
      return deployServing(store, *d, source);
  }
  return siteServing(store, site->id, source);
}

namespace {

// Sorts pointers and not the records, so `files` must outlive the result and stay unchanged
// meanwhile. The order is by bytes.
std::vector<const DeployFile*> byPath(const std::vector<DeployFile>& files) {
  std::vector<const DeployFile*> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(&f);
  auto less = [](const DeployFile* a, const DeployFile* b) { return a->path < b->path; };
  // Lists usually come sorted already, from the client or from the store.
  if (!std::is_sorted(out.begin(), out.end(), less)) std::sort(out.begin(), out.end(), less);
  return out;
}

}  // namespace

nlohmann::ordered_json fileChanges(const std::vector<DeployFile>& live,
                                   const std::vector<DeployFile>& files) {
  // Both lists in path order, walked side by side; a list's paths are distinct.
  std::vector<const DeployFile*> before = byPath(live), after = byPath(files);
  std::vector<std::string> added, changed, removed;
  size_t addedCount = 0, changedCount = 0, removedCount = 0;
  // The count goes on after the list has reached kMaxListedPaths, so the counts stay exact when
  // the lists are cut short.
  auto note = [](std::vector<std::string>& list, size_t& count, const std::string& path) {
    if (count++ < kMaxListedPaths) list.push_back(path);
  };
  size_t b = 0, a = 0;
  while (b < before.size() || a < after.size()) {
    // The ends are tested before the paths, so neither list is read past its last entry. With a, b
    // live and b, c planned: a is smaller and was removed, b stands in both, and c is left over as
    // added.
    if (a == after.size() || (b < before.size() && before[b]->path < after[a]->path)) {
      note(removed, removedCount, before[b++]->path);
    } else if (b == before.size() || after[a]->path < before[b]->path) {
      note(added, addedCount, after[a++]->path);
    } else {
      // Only the hash decides whether a file changed.
      if (before[b]->sha256 != after[a]->sha256) note(changed, changedCount, after[a]->path);
      ++a;
      ++b;
    }
  }
  nlohmann::ordered_json j;
  j["added"] = added;
  j["changed"] = changed;
  j["removed"] = removed;
  j["addedCount"] = addedCount;
  j["changedCount"] = changedCount;
  j["removedCount"] = removedCount;
  return j;
}

nlohmann::ordered_json changesJSON(const std::vector<SettingChange>& changes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& c : changes) {
    // Each inner pair starts with a text, so the JSON library makes an object of them and not a
    // list of lists.
    list.push_back({{"field", c.field}, {"before", c.before}, {"after", c.after}});
  }
  return list;
}

// Counts the packs that contents of these sizes fill when taken in the given order. A closed pack
// is not reopened for a smaller entry, so another order can give another count. No sizes give 0.
size_t packsFor(const std::vector<int64_t>& sizes) {
  // The same closing rule as the client's pack builder: a pack is closed before an entry would
  // take it over the limit once its index is written; an open pack always takes one entry.
  size_t packs = 0;
  bool open = false;
  int64_t n = 0, entries = 0;
  for (int64_t size : sizes) {
    // The sum already includes the entry at hand, hence entries + 1. For two entries of 100 bytes,
    // n is 4 + 52 + 100 = 156 after the first, and the second is tested with 156 + 52 + 100 + 4 +
    // 114 + 8 + 4 = 438.
    if (open && n + 52 + size + 4 + 57 * (entries + 1) + 8 + 4 > kMaxPackBytes) {
      ++packs;
      open = false;
    }
    if (!open) {
      open = true;
      n = 4;
      entries = 0;
    }
    n += 52 + size;
    ++entries;
  }
  // The last pack is still open when the sizes run out and has to be counted too.
  return packs + (open ? 1 : 0);
}

// Leaves out what is not set; an empty rule gives {} and not null.
nlohmann::ordered_json accessJSON(const AccessRule& a) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!a.mode.empty() && a.mode != "MODE_UNSPECIFIED") j["mode"] = a.mode;
  if (!a.emails.empty()) j["emails"] = a.emails;
  if (!a.domains.empty()) j["domains"] = a.domains;
  return j;
}

nlohmann::ordered_json computePlan(Server& s, const std::string& tenantID, const std::string& name,
                                   const std::optional<Site>& site, bool nameTaken,
                                   const PlanRequest& req) {
  Store& store = s.store();
  std::optional<Deploy> live;
  std::vector<DeployFile> liveFiles;
  if (site && !site->liveDeployID.empty()) {
    // If the live deploy is not found, liveFiles stays empty and every planned file counts as
    // added.
    live = deployOf(store, site->id, site->liveDeployID);
    if (live) liveFiles = deployFiles(store, live->id);
  }

  // Bytes: total, to upload (each missing content once), and what the tenant would store.
  // Each distinct content at the size of its first file.
  int64_t total = 0, upload = 0;
  std::vector<int64_t> missingSizes;
  std::vector<const DeployFile*> distinct;
  std::unordered_set<std::string_view> counted;
  counted.reserve(req.files.size());
  tenantHeld held(s, tenantID);
  for (const auto& f : req.files) {
    total += f.size;
    // The total counts each file, the upload each content once: two files with the same missing 10
    // bytes give a total of 20 and an upload of 10.
    if (!counted.insert(f.sha256).second) continue;
    distinct.push_back(&f);
    // The size has to match as well, so a content held at another size counts as one to upload.
    if (!held.has(f.sha256, f.size)) {
      upload += f.size;
      missingSizes.push_back(f.size);
    }
  }
  auto stored = storedContents(store, tenantID);
  int64_t storageBefore = 0;
  for (const auto& [sha, size] : stored) storageBefore += size;
  int64_t storageAfter = storageBefore;
  for (const DeployFile* f : distinct) {
    // Nothing is taken off for files the new deploy drops, so the storage after is never below the
    // storage before. `distinct` keeps a content shared by several files from being added twice.
    if (stored.count(f->sha256) == 0) storageAfter += f->size;
  }
  Quota quota = quotaOf(store, tenantID);

  ResolvedSettings settings = resolveSettings(store, site, req.settings, req.settingsSource);
  ServingSettings now = servingNow(store, site);

  AccessRule before, after;
  // An existing site keeps its rule unless the request brings one. A new site takes
  // accessForNewSite instead, and its rule before is empty, which accessJSON shows as {}.
  if (site) {
    before = site->access;
    after = req.access ? *req.access : site->access;
  } else {
    before = AccessRule{"", {}, {}};
    after = req.accessForNewSite ? *req.accessForNewSite : AccessRule{};
  }

  std::string homePage;
  // The order of the index names decides, not that of the files: with a.html and b.html as index
  // names and only b.html in the deploy, the home page is "/b.html". It stays empty when none is
  // present.
  for (const auto& index : settings.serving.index) {
    if (std::any_of(req.files.begin(), req.files.end(),
                    [&](const DeployFile& f) { return f.path == index; })) {
      homePage = "/" + index;
      break;
    }
  }

  std::vector<std::string> problems, warnings;
  if (req.files.empty()) problems.emplace_back("a deploy needs at least one file");
  if (static_cast<int64_t>(req.files.size()) > kMaxFiles) {
    problems.push_back(fmt::format("the deploy has {} files; at most {} are allowed",
                                   req.files.size(), kMaxFiles));
  }
  int tooLong = 0, tooBig = 0;
  for (const auto& f : req.files) {
    if (f.path.empty() || charCount(f.path) > kMaxPathChars) {
      if (++tooLong <= 5) {
        problems.push_back("the path " + quote(f.path.substr(0, 80)) +
                           (f.path.size() > 80 ? "..." : "") + " must be 1 to 1024 characters");
      }
    }
    if (f.size > kMaxFileSize) {
      // At most five files are named, so a large faulty list does not flood the answer. With eight
      // too large, five get a line and the line after the loop speaks of 3 more.
      if (++tooBig <= 5) {
        problems.push_back(fmt::format("{} is {}, over the limit of {} per file", quote(f.path),
                                       base::fmtBytes(f.size), base::fmtBytes(kMaxFileSize)));
      }
    }
  }
  if (tooBig > 5) problems.push_back(fmt::format("{} more files are over 50 MB", tooBig - 5));
  // Reaching the limit exactly is still allowed.
  if (storageAfter > quota.storageLimit) {
    problems.push_back(
        fmt::format("the deploy would bring your storage to {}, over the {} of "
                    "the {} plan",
                    base::fmtBytes(storageAfter), base::fmtBytes(quota.storageLimit), quota.plan));
  }
  if (packsFor(missingSizes) > kMaxPacks) {
    problems.push_back(
        fmt::format("the content to upload needs more than {} packs of 128 MB", kMaxPacks));
  }
  if (!site && nameTaken) {
    problems.push_back("the site name " + quote(name) + " is already taken by someone else");
  }
  if (settings.serving.spa &&
      std::none_of(req.files.begin(), req.files.end(),
                   [](const DeployFile& f) { return f.path == "index.html"; })) {
    warnings.emplace_back("spa is on, but the deploy has no index.html at its root");
  }

  // The fingerprint of the planned state.
  std::vector<const DeployFile*> sorted = byPath(req.files);
  // Holds the live deploy's ID and the access rule before as well as what was asked for, so the
  // fingerprint also changes when the site changes between two plans. Storage and quota are not
  // part of it.
  std::string canon = "quillo-plan 1\nsite " + name + "\ntenant " + tenantID + "\nexists " +
                      (site ? "1" : "0") + "\nlive " + (live ? live->id : "") + "\ngoes-live " +
                      (req.live ? "1" : "0") + "\nsettings " + settings.source + " " +
                      servingToJSON(settings.serving).dump() + "\naccess-before " +
                      ruleText(before) + "\naccess-after " + ruleText(after) + "\nfiles " +
                      std::to_string(sorted.size()) + "\n";
  for (const DeployFile* f : sorted) {
    // The zero bytes keep neighbouring fields apart; without them a different split of the same
    // characters could give the same text.
    canon.append(f->path).append(1, '\0').append(f->sha256).append(1, '\0');
    canon.append(std::to_string(f->size)).append(1, '\n');
  }

  nlohmann::ordered_json j;
  j["siteExists"] = site.has_value();
  if (live) {
    j["liveDeployId"] = live->id;
    j["liveCreatedAt"] = rfc3339(live->createdAt);
  }
  j["files"] = fileChanges(liveFiles, req.files);
  // Counts and byte sums go out as texts, which keeps every digit for readers that hold JSON
  // numbers as doubles and round above 2^53.
  j["fileCount"] = std::to_string(req.files.size());
  j["totalBytes"] = std::to_string(total);
  j["uploadBytes"] = std::to_string(upload);
  // Covers repeats within the deploy as well as contents already held.
  j["reusedBytes"] = std::to_string(total - upload);
  j["settings"] = servingToJSON(settings.serving);
  j["settingsSource"] = settings.source;
  j["configIgnored"] = settings.configIgnored;
  j["settingsChanges"] = changesJSON(settingChanges(now, settings.serving));
  j["accessBefore"] = accessJSON(before);
  j["accessAfter"] = accessJSON(after);
  j["homePage"] = homePage;
  j["goesLive"] = req.live;
  j["plan"] = quota.plan;
  j["storageBefore"] = std::to_string(storageBefore);
  j["storageAfter"] = std::to_string(storageAfter);
  j["storageLimit"] = std::to_string(quota.storageLimit);
  j["problems"] = problems;
  j["warnings"] = warnings;
  j["fingerprint"] = base::sha256Hex(canon);
  return j;
}

}  // namespace quillo::emulator
