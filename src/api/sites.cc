/*
 * Reads site answers into records and builds the body that creates a site. The answer types decode
 * their own members and leave nested ones to the overloads for the inner records. Optional objects
 * are looked up before they are read, so that their absence stays visible in the record.
 */
#include "api/sites.h"

#include "api/raw.h"

namespace quillo::api {

void decode(base::JsonReader& r, MountedIn& m) {
  r.text("shellName", m.ShellName);
  r.text("prefix", m.Prefix);
  r.text("url", m.URL);
}

void decode(base::JsonReader& r, SiteShown& s) {
  r.text("name", s.Name);
  r.text("color", s.Color);
  r.text("iconSha256", s.IconSha256);
  r.text("iconType", s.IconType);
  // An absent or null member leaves Defaults null. Otherwise this same overload reads the nested
  // object, so defaults within defaults are followed too.
  const base::Json* d = r.find("defaults");
  if (d != nullptr && !d->is_null()) {
    auto defaults = std::make_shared<SiteShown>();
    r.record("defaults", *defaults);
    s.Defaults = std::move(defaults);
  }
}

void decode(base::JsonReader& r, Site& s) {
  r.text("siteId", s.SiteID);
  r.text("name", s.Name);
  r.text("tenantId", s.TenantID);
  r.record("access", s.Access);
  r.text("liveDeployId", s.LiveDeployID);
  r.text("url", s.URL);
  r.text("createdAt", s.CreatedAt);
  r.text("updatedAt", s.UpdatedAt);
  // Stored as JSON text, so {"spa":true} is kept as those characters.
  r.raw("settings", s.Settings);
  enumName(r, "serving", s.Serving);
  r.text("accessPolicyId", s.AccessPolicyID);
  r.text("accessPolicyName", s.AccessPolicyName);
  r.record("identity", s.Identity);
  r.record("requests", s.Requests);
  r.text("blockedReason", s.BlockedReason);
  const base::Json* m = r.find("mountedIn");
  // Mounted is set only when the member is present and not null, so has_value() tells whether the
  // site is mounted.
  if (m != nullptr && !m->is_null()) {
    MountedIn in;
    r.record("mountedIn", in);
    s.Mounted = std::move(in);
  }
  r.record("shown", s.Shown);
}

void decode(base::JsonReader& r, AccessRequest& a) {
  r.text("requestId", a.RequestID);
  r.text("siteName", a.SiteName);
  r.text("policyName", a.PolicyName);
  r.text("requesterId", a.RequesterID);
  r.text("requesterName", a.RequesterName);
  r.text("requesterEmail", a.RequesterEmail);
  r.text("note", a.Note);
  enumName(r, "status", a.Status);
  r.text("createdAt", a.CreatedAt);
  r.text("decidedAt", a.DecidedAt);
  r.text("expiresAt", a.ExpiresAt);
  r.texts("coversSites", a.CoversSites);
  r.boolean("canAnswer", a.CanAnswer);
  r.int32("defaultExpiryDays", a.DefaultExpiryDays);
}

void decode(base::JsonReader& r, ListSitesResponse& l) {
  r.records("sites", l.Sites);
  r.text("urlTemplate", l.URLTemplate);
}

void decode(base::JsonReader& r, CreateSiteResponse& c) {
  r.record("site", c.Site);
}

void decode(base::JsonReader& r, GetSiteResponse& g) {
  r.record("site", g.Site);
  r.raw("liveSettings", g.LiveSettings);
  enumName(r, "liveSettingsSource", g.LiveSettingsSource);
  r.boolean("canRemoveBadge", g.CanRemoveBadge);
  enumName(r, "role", g.Role);
  r.records("grants", g.Grants);
}

base::JsonMap toBody(const CreateSiteRequest& c) {
  base::JsonMap m;
  m["name"] = c.Name;
  // PolicyID wins when both are set, and the access rule is then left out. With neither, the body
  // holds the name alone.
  if (c.PolicyID) {
    m["policyId"] = *c.PolicyID;
  } else if (c.Access) {
    m["access"] = toJSON(*c.Access, WithDomains::yes);
  }
  return m;
}

}  // namespace quillo::api
