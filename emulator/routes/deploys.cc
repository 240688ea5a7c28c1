// The deploy operations: plan, begin, finish and list.
//
// A deploy is begun with its file list (STATE_UPLOADING); the answer names the contents the
// object store lacks and hands out one upload address per pack those may need. The finish names
// the packs uploaded; once they and what the store held before cover every content, the deploy
// is STATE_READY and, when asked, live. A finish of a deploy that is ready already answers as
// the first did (making it live when asked), so that a client that lost the first answer can
// send it again.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <string_view>
#include <unordered_set>

#include "base/json.h"
#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/records/deploys.h"
#include "emulator/records/file_list.h"
#include "emulator/records/mounts.h"
#include "emulator/records/objects.h"
#include "emulator/records/plan.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"
#include "emulator/serve/site_addresses.h"
#include "siteconfig/settings.h"
#include "siteconfig/validate.h"

namespace quillo::emulator {

namespace {

// Answers the deploy requests: it checks names, file lists, settings and rules, compares them with
// what the store holds, and moves a deploy from uploading to ready and, if asked, to live.
// planDeploy and beginDeploy parse their bodies through a FileListReader and take the files from
// it afterwards. beginDeploy records the file list, and finishDeploy later works from that record,
// so the client sends only pack hashes then. The small readers write the refusal themselves, so a
// handler that gets nothing or false back returns at once.
void badRequest(httplib::Response& res, const std::string& why) {
  refuse(res, 400, "QLX-BAD-REQUEST", why);
}

void internal(httplib::Response& res) {
  refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
}

// The route patterns take any text without a slash as the name, so each handler calls this before
// it looks the site up. False means the refusal is already written.
bool checkName(const std::string& name, httplib::Response& res) {
  if (validSiteName(name)) return true;
  refuse(res, 400, "QLX-SITE-NAME", kNameRule);
  return false;
}

// Reads a plan or begin body with its file list straight into records.
BodyParser listReader(FileListReader& list) {
  // The parser keeps a reference, so the FileListReader must outlive the openCall that runs it;
  // the handlers declare it first and read the files from it later.
  return [&list](std::string_view text, nlohmann::json& tree) { return list.parse(text, tree); };
}

// A boolean member; false when absent. Answers 400 and returns nothing for another type.
std::optional<bool> flag(const nlohmann::json& body, const char* key, httplib::Response& res) {
  // The result has three cases: true, false, and nothing after a refusal. Callers test the
  // optional for the refusal and dereference it for the value; `if (!live)` does not mean that
  // live is false.
  if (!body.contains(key) || body[key].is_null()) return false;
  if (!body[key].is_boolean()) {
    badRequest(res, fmt::format("\"{}\" must be true or false.", key));
    return std::nullopt;
  }
  return body[key].get<bool>();
}

// A text member; empty when absent.
std::optional<std::string> text(const nlohmann::json& body, const char* key,
                                httplib::Response& res) {
  // As with flag, an empty string is a valid result and differs from nothing, which means that the
  // refusal is written.
  if (!body.contains(key) || body[key].is_null()) return std::string();
  if (!body[key].is_string()) {
    badRequest(res, fmt::format("\"{}\" must be a text.", key));
    return std::nullopt;
  }
  return body[key].get<std::string>();
}

// "settings" and "settingsSource" of a plan or begin request.
bool readSettings(const nlohmann::json& body, std::optional<ServingSettings>& settings,
                  std::string& source, httplib::Response& res) {
  // Absent or null settings leave `settings` unset, which is how the callers tell "none sent" from
  // settings that were sent.
  if (body.contains("settings") && !body["settings"].is_null()) {
    // The client's own reading and rules, so that what it would refuse is refused here too.
    auto bad = [&](const std::string& why) {
      refuse(res, 400, "QLX-SETTINGS-INVALID", "The deploy's settings are not valid: " + why + ".");
      return false;
    };
    if (!body["settings"].is_object()) return bad("settings must be an object");
    // The settings go through several forms: JSON text for readInput, a record that Validate
    // checks, the wire JSON of that record, and at last ServingSettings. What is kept thus comes
    // from the checked record and not directly from the body.
    auto rec = siteconfig::readInput(body["settings"].dump());
    if (!rec) return bad(rec.error().text());
    if (Error e = siteconfig::Validate(*rec); !e.ok()) return bad("settings." + e.text());
    std::string why;
    settings =
        servingFromJSON(base::parseOrDiscard<nlohmann::json>(siteconfig::wireJSON(*rec)), why);
    if (!settings) return bad(why);
  }
  auto src = text(body, "settingsSource", res);
  if (!src) return false;
  // The source is read even when no settings were sent, and an unknown name refuses the request in
  // that case too.
  if (!src->empty() && !knownSource(*src)) {
    badRequest(res, "\"settingsSource\" must be one of the SETTINGS_SOURCE_ names.");
    return false;
  }
  source = *src;
  return true;
}

bool readRule(const nlohmann::json& body, const char* key, std::optional<AccessRule>& out,
              httplib::Response& res) {
  // An absent rule is a success that leaves `out` unset; false is returned only after a refusal,
  // so the callers need no other test.
  if (!body.contains(key) || body[key].is_null()) return true;
  std::string why;
  out = accessFromJSON(body[key], why);
  if (!out) {
    refuse(res, 400, "QLX-ACCESS-INVALID", "The access rule is not valid: " + why + ".");
    return false;
  }
  return true;
}

void planDeploy(Server& s, const httplib::Request& req, httplib::Response& res) {
  FileListReader list;
  auto call = openCall(s, req, res, RequestBody::json, listReader(list));
  if (!call) return;
  auto& body = call->body;
  const std::string& tenant = call->tenant;
  std::string name = req.matches[1];
  if (!checkName(name, res)) return;

  PlanRequest plan;
  std::string why;
  // The files come from the reader that openCall filled, with the parsed body beside it; `why` is
  // used only when this returns nothing.
  auto files = list.files(*body, why);
  if (!files) return badRequest(res, "The file list is not valid: " + why + ".");
  plan.files = std::move(*files);
  if (!readSettings(*body, plan.settings, plan.settingsSource, res)) return;
  if (!readRule(*body, "access", plan.access, res)) return;
  if (!readRule(*body, "accessForNewSite", plan.accessForNewSite, res)) return;
  auto live = flag(*body, "live", res);
  if (!live) return;
  auto create = flag(*body, "create", res);
  if (!create) return;
  plan.live = *live;
  plan.create = *create;

  auto site = siteInTenant(s.store(), tenant, name);
  // A name that this tenant doesn't have is an error only when the request doesn't ask to create
  // the site.
  if (!site && !plan.create) return siteNotFound(res, name);
  // True when the name exists but not in this tenant: siteInTenant found nothing, while siteByName
  // looks without a tenant. The fact is handed to computePlan instead of being refused here.
  bool taken = !site && siteByName(s.store(), name).has_value();
  answer(res, computePlan(s, tenant, name, site, taken, plan));
}

void beginDeploy(Server& s, const httplib::Request& req, httplib::Response& res) {
  FileListReader list;
  auto call = openCall(s, req, res, RequestBody::json, listReader(list));
  if (!call) return;
  const Principal& p = call->who;
  auto& body = call->body;
  const std::string& tenant = call->tenant;
  std::string name = req.matches[1];
  if (!checkName(name, res)) return;
  auto site = siteInTenant(s.store(), tenant, name);
  // There is no create option here, unlike in the plan: the site must exist before a deploy can
  // begin.
  if (!site) return siteNotFound(res, name);

  std::string why;
  auto files = list.files(*body, why);
  if (!files) return badRequest(res, "The file list is not valid: " + why + ".");
  // An empty list is refused, while exactly kMaxFiles files pass. The cast makes the comparison a
  // signed one.
  if (files->empty() || static_cast<int64_t>(files->size()) > kMaxFiles) {
    return badRequest(
        res, fmt::format("A deploy has 1 to {} files; this one has {}.", kMaxFiles, files->size()));
  }
  for (const auto& f : *files) {
    // The length is counted in characters, so a path with multi-byte letters may take more bytes
    // than kMaxPathChars.
    if (f.path.empty() || charCount(f.path) > kMaxPathChars) {
      return badRequest(res, "The path " + quote(f.path.substr(0, 80)) +
                                 (f.path.size() > 80 ? "..." : "") +
                                 " is not 1 to 1024 characters long.");
    }
    if (f.size > kMaxFileSize) {
      return badRequest(res, fmt::format("The file {} is {} bytes; a file may have at most {} "
                                         "bytes (50 MiB).",
                                         quote(f.path), f.size, kMaxFileSize));
    }
  }
  auto ref = text(*body, "sourceRef", res);
  if (!ref) return;
  auto message = text(*body, "message", res);
  if (!message) return;
  if (charCount(*ref) > kMaxSourceRefChars) {
    return badRequest(res, "The source ref may have at most 256 characters.");
  }
  if (charCount(*message) > kMaxMessageChars) {
    return badRequest(res, "The message may have at most 1024 characters.");
  }
  std::optional<ServingSettings> sent;
  std::string sentSource;
  if (!readSettings(*body, sent, sentSource, res)) return;
  // From here on the settings in effect are `settings`, not `sent`: the recorded source, the
  // change list and the answer are taken from the resolved value.
  ResolvedSettings settings = resolveSettings(s.store(), site, sent, sentSource);

  // The contents the store lacks, each once, in the order of the file list.
  std::vector<std::string> missing;
  // Runs in step with `missing`, entry for entry; packsFor needs the sizes only.
  std::vector<int64_t> missingSizes;
  // The set holds views into the hashes of `files`, so that list must not be changed or moved
  // while the set is in use.
  std::unordered_set<std::string_view> seen;
  seen.reserve(files->size());
  tenantHeld held(s, tenant);
  for (const auto& f : *files) {
    // Two paths with the same content share a hash; the second insert fails and the content is
    // asked for once.
    if (!seen.insert(f.sha256).second) continue;
    if (!held.has(f.sha256, f.size)) {
      missing.push_back(f.sha256);
      missingSizes.push_back(f.size);
    }
  }

  DeployInfo info;
  // Settings that did not come from this request leave settingsJSON as it was, while the source is
  // recorded either way.
  if (settings.fromRequest) info.settingsJSON = servingToJSON(settings.serving).dump();
  info.settingsSource = settings.source;
  info.configIgnored = settings.configIgnored;
  // The live deploy at this moment is the base. The change list is computed against it now and
  // stored, so a later switch of the live deploy doesn't alter it here.
  info.baseDeployID = site->liveDeployID;
  std::vector<DeployFile> liveFiles;
  // On a site without a live deploy the list stays empty, and the new files are compared with
  // nothing.
  if (!site->liveDeployID.empty()) liveFiles = deployFiles(s.store(), site->liveDeployID);
  info.changes["files"] = fileChanges(liveFiles, *files);
  info.changes["settings"] =
      changesJSON(settingChanges(servingNow(s.store(), site), settings.serving));
  if (!site->liveDeployID.empty()) info.changes["baseDeployId"] = site->liveDeployID;
  info.missing = missing;
  info.actorKind = p.boundTenant ? "service-account" : "user";
  // A user without a name is recorded under the email.
  info.actorName = p.user.name.empty() ? p.user.email : p.user.name;

  Deploy d;
  d.siteID = site->id;
  d.state = "STATE_UPLOADING";
  d.fileCount = static_cast<int64_t>(files->size());
  // Every path counts, shared content included: two paths with the same 10-byte content add 20
  // bytes here but at most one entry to `missing`.
  for (const auto& f : *files) d.totalBytes += f.size;
  d.message = *message;
  d.sourceRef = *ref;
  d.createdBy = p.user.id;
  // Must come before the upload addresses are made, since presignUploads needs the ID that the
  // stored deploy has.
  auto made = recordDeploy(s.store(), d, *files, info);
  if (!made) return internal(res);

  // packsFor is capped at kMaxPacks, the same limit that the finish puts on the packs it is given.
  size_t packs = std::min(packsFor(missingSizes), kMaxPacks);
  nlohmann::ordered_json j;
  j["deployId"] = made->id;
  j["missing"] = missing;
  // With no packs the client gets an empty list, not null, and can finish without an upload.
  j["uploadUrls"] = packs == 0 ? std::vector<std::string>{}
                               : presignUploads(s, made->id, static_cast<int>(packs));
  j["configIgnored"] = settings.configIgnored;
  j["settingsSource"] = settings.source;
  answer(res, j);
}

// Upper-case digits are refused, so a hash has one spelling only.
bool hex64(const std::string& t) {
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void finishDeploy(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return;
  auto& body = call->body;
  const std::string& tenant = call->tenant;
  std::string name = req.matches[1];
  std::string deployID = req.matches[2];
  if (!checkName(name, res)) return;
  auto site = siteInTenant(s.store(), tenant, name);
  if (!site) return siteNotFound(res, name);
  auto activate = flag(*body, "activate", res);
  if (!activate) return;

  std::vector<std::string> packs;
  // Without a list `packs` stays empty, which is enough when the store already holds every content
  // or the deploy is ready.
  if (body->contains("chunkSha256") && !(*body)["chunkSha256"].is_null()) {
    const auto& list = (*body)["chunkSha256"];
    if (!list.is_array()) return badRequest(res, "\"chunkSha256\" must be a list of texts.");
    if (list.size() > kMaxPacks) {
      return badRequest(res, fmt::format("A deploy has at most {} packs; the finish names {}.",
                                         kMaxPacks, list.size()));
    }
    for (const auto& h : list) {
      // is_string comes first because get<std::string> throws on another type.
      if (!h.is_string() || !hex64(h.get<std::string>())) {
        return badRequest(res,
                          "Each pack is named by its SHA-256 as 64 lower-case hexadecimal "
                          "digits.");
      }
      packs.push_back(h.get<std::string>());
    }
  }

  // Looked up under this site, so the ID of another site's deploy is answered as not found.
  auto d = deployOf(s.store(), site->id, deployID);
  if (!d) {
    refuse(
        res, 404, "QLX-DEPLOY-404",
        "The deploy " + quote(deployID) + " of the site " + quote(site->name) + " wasn't found.");
    return;
  }
  if (d->state == "STATE_FAILED") {
    refuse(res, 409, "QLX-DEPLOY-FAILED",
           "The deploy " + quote(deployID) + " has failed or expired; start a new deploy.");
    return;
  }
  // Only an uploading deploy has its contents checked. For a ready one the named packs need the
  // right form but are not looked up, and control goes straight to the activation.
  if (d->state == "STATE_UPLOADING") {
    std::unordered_set<std::string> arrived;
    for (const auto& pack : packs) {
      auto entries = packEntries(s, d->id, pack);
      // One missing pack stops the finish before the state changes, so the deploy is still
      // uploading and the client can send the finish again.
      if (!entries) {
        refuse(res, 409, "QLX-PACK-MISSING",
               "The pack " + quote(pack) +
                   " wasn't uploaded for this deploy; upload it, then "
                   "finish the deploy again.");
        return;
      }
      // The hashes of all packs are joined, so it doesn't matter which pack brought a content.
      arrived.insert(entries->begin(), entries->end());
    }
    int lacking = 0;
    std::string first;
    std::unordered_set<std::string_view> checked;
    tenantHeld held(s, tenant);
    const std::vector<DeployFile> files = deployFiles(s.store(), d->id);
    checked.reserve(files.size());
    for (const auto& f : files) {
      if (!checked.insert(f.sha256).second) continue;
      // A content counts as present when a pack brought it or the store holds it for the tenant.
      // The second test is asked again now rather than taken from the list made at the begin.
      if (arrived.count(f.sha256) == 0 && !held.has(f.sha256, f.size)) {
        // The old value is tested before the increment, so `first` keeps the path of the first
        // lacking content. With contents for a.html and b.css lacking in that order, the count is
        // 2 and the message names a.html.
        if (lacking++ == 0) first = f.path;
      }
    }
    if (lacking > 0) {
      refuse(res, 409, "QLX-CONTENT-MISSING",
             fmt::format("The deploy still lacks the content of {} file{} (the first is {}); "
                         "upload every missing content, then finish the deploy again.",
                         lacking, lacking == 1 ? "" : "s", quote(first)));
      return;
    }
    // The state is stored before the deploy goes live, so setLiveDeploy is reached with a ready
    // deploy only. If that call fails, the deploy stays ready and a repeated finish goes directly
    // to it.
    if (Error e = setDeployState(s.store(), d->id, "STATE_READY"); !e.ok()) return internal(res);
    // The answer is built from this local copy, which would otherwise still say uploading.
    d->state = "STATE_READY";
  }
  if (*activate) {
    if (Error e = setLiveDeploy(s.store(), site->id, d->id); !e.ok()) return internal(res);
  }
  // Fetched again because setLiveDeploy changes the store and not this copy.
  site = siteByName(s.store(), site->name);
  answer(res, {{"deploy", deployJSON(s.store(), *d, s.base())},
               {"site", siteJSON(s.store(), *site, s.base())}});
}

void listDeploys(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  const std::string& tenant = call->tenant;
  std::string name = req.matches[1];
  if (!checkName(name, res)) return;
  int limit = 50;
  if (req.has_param("limit")) {
    const std::string t = req.get_param_value("limit");
    // The length test comes before stoi and keeps the number within four digits, so the conversion
    // can't overflow: "9999" is converted and refused as above 200, "10000" is refused unread.
    if (t.empty() || t.size() > 4 || !std::all_of(t.begin(), t.end(), ::isdigit) ||
        std::stoi(t) > 200) {
      return badRequest(res, "\"limit\" must be a whole number from 0 to 200.");
    }
    // A limit of 0 means the default, so "limit=0" lists up to 50 deploys, not none.
    if (std::stoi(t) > 0) limit = std::stoi(t);
  }
  auto site = siteInTenant(s.store(), tenant, name);
  if (!site) return siteNotFound(res, name);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Deploy& d : deploysOfSite(s.store(), site->id, limit)) {
    list.push_back(deployJSON(s.store(), d, s.base()));
  }
  nlohmann::ordered_json j;
  j["deploys"] = list;
  // Left out, not sent as empty text, when the site has no live deploy.
  if (!site->liveDeployID.empty()) j["liveDeployId"] = site->liveDeployID;
  answer(res, j);
}

}  // namespace

// For the finish, the first group is the site name and the second the deploy ID:
// "/sites/docs/deploys/d1:finish" gives "docs" and "d1". The handlers hold the server by
// reference, so it must outlive them.
void registerDeploys(Server& s) {
  s.post("/v1/quillo/sites/([^/]+)/deploys:plan",
         [&s](const auto& req, auto& res) { planDeploy(s, req, res); });
  s.post("/v1/quillo/sites/([^/]+)/deploys",
         [&s](const auto& req, auto& res) { beginDeploy(s, req, res); });
  s.post("/v1/quillo/sites/([^/]+)/deploys/([^/]+):finish",
         [&s](const auto& req, auto& res) { finishDeploy(s, req, res); });
  s.get("/v1/quillo/sites/([^/]+)/deploys",
        [&s](const auto& req, auto& res) { listDeploys(s, req, res); });
}

}  // namespace quillo::emulator
