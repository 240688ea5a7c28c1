/*
 * Reads the answers of the deploy operations into records and builds the bodies of the plan, begin
 * and finish requests. Large answers are decoded by composition: a deploy reads its changes, which
 * in turn read their file and setting changes. The plan and begin bodies share one helper for the
 * serving settings, the only part of a body that can fail to build.
 */
#include "api/deploys.h"

#include "api/raw.h"

namespace quillo::api {

void decode(base::JsonReader& r, DeployFile& f) {
  r.text("path", f.Path);
  r.text("sha256", f.Sha256);
  r.i64("size", f.Size);
}

// The lists and the counts are read independently and not compared, so code that needs a total
// should not assume that a list's size equals its count.
void decode(base::JsonReader& r, FileChanges& f) {
  r.texts("added", f.Added);
  r.texts("changed", f.Changed);
  r.texts("removed", f.Removed);
  r.int32("addedCount", f.AddedCount);
  r.int32("changedCount", f.ChangedCount);
  r.int32("removedCount", f.RemovedCount);
}

void decode(base::JsonReader& r, SettingChange& c) {
  r.text("field", c.Field);
  r.text("before", c.Before);
  r.text("after", c.After);
}

void decode(base::JsonReader& r, DeployChanges& c) {
  r.record("files", c.Files);
  r.records("settings", c.Settings);
  r.text("baseDeployId", c.BaseDeployID);
}

void decode(base::JsonReader& r, Deploy& d) {
  r.text("deployId", d.DeployID);
  r.text("siteId", d.SiteID);
  r.text("createdBy", d.CreatedBy);
  r.i64("fileCount", d.FileCount);
  r.i64("totalBytes", d.TotalBytes);
  r.text("sourceRef", d.SourceRef);
  r.text("message", d.Message);
  r.text("createdAt", d.CreatedAt);
  enumName(r, "state", d.State);
  r.text("previewUrl", d.PreviewURL);
  enumName(r, "settingsSource", d.SettingsSource);
  r.record("changes", d.Changes);
  r.text("actorKind", d.ActorKind);
  r.text("actorName", d.ActorName);
}

void decode(base::JsonReader& r, PlanDeployResponse& p) {
  r.boolean("siteExists", p.SiteExists);
  r.text("liveDeployId", p.LiveDeployID);
  r.text("liveCreatedAt", p.LiveCreatedAt);
  r.record("files", p.Files);
  r.i64("fileCount", p.FileCount);
  r.i64("totalBytes", p.TotalBytes);
  r.i64("uploadBytes", p.UploadBytes);
  r.i64("reusedBytes", p.ReusedBytes);
  // Kept as JSON text instead of being decoded into a record, the same form in which the requests
  // hold their settings.
  r.raw("settings", p.Settings);
  enumName(r, "settingsSource", p.SettingsSource);
  r.boolean("configIgnored", p.ConfigIgnored);
  r.records("settingsChanges", p.SettingsChanges);
  r.record("accessBefore", p.AccessBefore);
  r.record("accessAfter", p.AccessAfter);
  r.text("homePage", p.HomePage);
  r.boolean("goesLive", p.GoesLive);
  r.text("plan", p.Plan);
  r.i64("storageBefore", p.StorageBefore);
  r.i64("storageAfter", p.StorageAfter);
  r.i64("storageLimit", p.StorageLimit);
  r.i64("deployLimit", p.DeployLimit);
  r.i64("sitesUsed", p.SitesUsed);
  r.i64("sitesLimit", p.SitesLimit);
  r.texts("problems", p.Problems);
  r.texts("warnings", p.Warnings);
  r.text("fingerprint", p.Fingerprint);
}

void decode(base::JsonReader& r, BeginDeployResponse& b) {
  r.text("deployId", b.DeployID);
  r.texts("missing", b.Missing);
  r.texts("uploadUrls", b.UploadURLs);
  r.boolean("configIgnored", b.ConfigIgnored);
  enumName(r, "settingsSource", b.SettingsSource);
}

void decode(base::JsonReader& r, FinishDeployResponse& f) {
  r.record("deploy", f.Deploy);
  r.record("site", f.Site);
}

void decode(base::JsonReader& r, ActivateDeployResponse& a) {
  r.record("site", a.Site);
}

void decode(base::JsonReader& r, ListDeploysResponse& l) {
  r.records("deploys", l.Deploys);
  r.text("liveDeployId", l.LiveDeployID);
}

base::Json toJSON(const DeployFile& f) {
  base::Json j = base::Json::object();
  j["path"] = f.Path;
  j["sha256"] = f.Sha256;
  j["size"] = f.Size;
  return j;
}

// An empty deploy gives [], since the array is created before any file is added.
base::Json toJSON(const std::vector<DeployFile>& files) {
  base::Json j = base::Json::array();
  for (const auto& f : files) j.push_back(toJSON(f));
  return j;
}

namespace {

// Adds both settings members or neither. Empty text means there are no settings to send, so the
// source is dropped too, even if it is set. Text that does not parse returns the error before the
// body is touched.
Error putSettings(base::JsonMap& m, const std::string& settings, const std::string& source) {
  if (settings.empty()) return Error();
  auto v = rawValue(settings);
  if (!v) return v.error();
  // The parsed value is sent, not the text: {"a":1} becomes a nested object, where assigning the
  // string itself would send it quoted and escaped.
  m["settings"] = std::move(*v);
  m["settingsSource"] = source;
  return Error();
}

}  // namespace

// A settings error discards the partly built body, so the caller gets either a complete one or the
// error. Live and Create are sent even when false, whereas an unset access rule leaves its member
// out.
Result<base::JsonMap> toBody(const PlanDeployRequest& p) {
  base::JsonMap m;
  m["files"] = toJSON(p.Files);
  if (Error e = putSettings(m, p.Settings, p.SettingsSource); !e.ok()) return fail(e);
  if (p.Access) m["access"] = toJSON(*p.Access, WithDomains::yes);
  m["live"] = p.Live;
  m["create"] = p.Create;
  if (p.AccessForNewSite) m["accessForNewSite"] = toJSON(*p.AccessForNewSite, WithDomains::yes);
  return m;
}

// Fails as the plan body does, on settings that are not valid JSON. An empty SourceRef or Message
// is sent as "" and not omitted.
Result<base::JsonMap> toBody(const BeginDeployRequest& b) {
  base::JsonMap m;
  m["files"] = toJSON(b.Files);
  m["sourceRef"] = b.SourceRef;
  m["message"] = b.Message;
  if (Error e = putSettings(m, b.Settings, b.SettingsSource); !e.ok()) return fail(e);
  return m;
}

base::JsonMap toBody(const FinishDeployRequest& f) {
  base::JsonMap m;
  m["activate"] = f.Activate;
  // The member is present in both cases: no hashes gives null rather than [], and two hashes give
  // a list of two strings in the order of the vector.
  if (f.ChunkSha256.empty()) {
    m["chunkSha256"] = nullptr;
  } else {
    base::Json list = base::Json::array();
    for (const auto& h : f.ChunkSha256) list.push_back(h);
    m["chunkSha256"] = std::move(list);
  }
  return m;
}

}  // namespace quillo::api
