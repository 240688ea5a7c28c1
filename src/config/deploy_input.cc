/*
 * Converts a deploy input to JSON and back. toJSON leaves out most fields when they are empty, and
 * decode reads the same keys into an existing object. The two lists of keys must be changed
 * together, or a field is lost on the way.
 */
#include "config/deploy_input.h"

namespace quillo::config {

base::Json toJSON(const deployInput& in) {
  base::Json j = base::Json::object();
  // The keys "dir", "site" and "live" are written even when empty or false, so a reader can count
  // on them.
  j["dir"] = in.Dir;
  j["site"] = in.Site;
  if (!in.Tenant.empty()) j["tenant"] = in.Tenant;
  if (in.Create) j["create"] = true;
  j["live"] = in.Live;
  if (!in.Branch.empty()) j["branch"] = in.Branch;
  if (!in.Commit.empty()) j["commit"] = in.Commit;
  if (!in.Message.empty()) j["message"] = in.Message;
  if (!in.Ref.empty()) j["ref"] = in.Ref;
  if (!in.Access.empty()) j["access"] = in.Access;
  if (!in.NewAccess.empty()) j["newAccess"] = in.NewAccess;
  if (!in.Emails.empty()) j["emails"] = in.Emails;
  if (!in.AccessSource.empty()) j["accessSource"] = in.AccessSource;
  if (!in.Domains.empty()) j["domains"] = in.Domains;
  if (in.Identity) j["identity"] = toJSON(*in.Identity);
  if (!in.IdentitySource.empty()) j["identitySource"] = in.IdentitySource;
  if (in.Requests) j["requests"] = toJSON(*in.Requests);
  if (!in.Settings.empty()) {
    auto v = base::parseJSON(in.Settings);
    // Text that parses is embedded as JSON, so {"a":1} becomes an object; other text is kept as a
    // plain string.
    j["settings"] = v ? *v : base::Json(in.Settings);
  }
  if (!in.SettingsSource.empty()) j["settingsSource"] = in.SettingsSource;
  return j;
}

void decode(base::JsonReader& r, deployInput& in) {
  r.text("dir", in.Dir);
  r.text("site", in.Site);
  r.text("tenant", in.Tenant);
  r.boolean("create", in.Create);
  r.boolean("live", in.Live);
  r.text("branch", in.Branch);
  r.text("commit", in.Commit);
  r.text("message", in.Message);
  r.text("ref", in.Ref);
  r.text("access", in.Access);
  r.text("newAccess", in.NewAccess);
  r.texts("emails", in.Emails);
  r.text("accessSource", in.AccessSource);
  r.texts("domains", in.Domains);
  // A missing key and an explicit null both leave the identity as it was.
  if (const base::Json* v = r.find("identity"); v != nullptr && !v->is_null()) {
    identityCfg id;
    r.record("identity", id);
    in.Identity = id;
  }
  r.text("identitySource", in.IdentitySource);
  if (const base::Json* v = r.find("requests"); v != nullptr && !v->is_null()) {
    requestsCfg rq;
    r.record("requests", rq);
    in.Requests = rq;
  }
  // Not read as text, because toJSON may have written a JSON value of another kind here.
  r.raw("settings", in.Settings);
  r.text("settingsSource", in.SettingsSource);
}

}  // namespace quillo::config
