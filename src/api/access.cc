/*
 * Turns JSON answers about access into records, and access requests into JSON bodies. Each decode
 * names the members it wants, and the reader gathers any error for the caller to collect. Nested
 * rules and request settings go through the overloads for those types. The toJSON of a policy is a
 * separate path, for the program's own output.
 */
#include "api/access.h"

#include "base/encoding.h"

namespace quillo::api {

void decode(base::JsonReader& r, PolicyLook& l) {
  r.text("name", l.Name);
  r.text("color", l.Color);
  r.text("message", l.Message);
}

void decode(base::JsonReader& r, AccessPolicy& p) {
  r.text("policyId", p.PolicyID);
  r.text("name", p.Name);
  r.boolean("isDefault", p.IsDefault);
  r.record("rule", p.Rule);
  r.record("requests", p.Requests);
  r.texts("siteNames", p.SiteNames);
  r.int32("pendingRequests", p.PendingRequests);
  r.record("look", p.Look);
}

void decode(base::JsonReader& r, ListAccessPoliciesResponse& l) {
  r.records("policies", l.Policies);
}

void decode(base::JsonReader& r, SetAccessResponse& s) {
  r.record("site", s.Site);
  r.boolean("configIgnored", s.ConfigIgnored);
}

void decode(base::JsonReader& r, SetIdentityResponse& s) {
  r.record("site", s.Site);
  r.boolean("configIgnored", s.ConfigIgnored);
}

void decode(base::JsonReader& r, UploadSignInIconResponse& u) {
  r.text("iconSha256", u.IconSha256);
  r.text("iconType", u.IconType);
}

namespace {

// Starts from an explicit array, so an empty list is written as [] and not null.
base::Json textList(const std::vector<std::string>& items) {
  base::Json j = base::Json::array();
  for (const auto& s : items) j.push_back(s);
  return j;
}

}  // namespace

// Leaves out PendingRequests, although decode reads it, so decoding and printing a policy is not a
// full round trip.
base::Json toJSON(const AccessPolicy& p) {
  base::Json j = base::Json::object();
  j["policyId"] = p.PolicyID;
  j["name"] = p.Name;
  j["isDefault"] = p.IsDefault;
  j["rule"] = toJSON(p.Rule, WithDomains::yes);
  j["look"] = {{"name", p.Look.Name}, {"color", p.Look.Color}, {"message", p.Look.Message}};
  j["requests"] = toJSON(p.Requests);
  j["siteNames"] = textList(p.SiteNames);
  return j;
}

// The optionals are tested for presence, not content: a PolicyID set to "" is still sent, while an
// empty Source is left out.
base::JsonMap toBody(const SetAccessRequest& s) {
  base::JsonMap m;
  if (s.Access) m["access"] = toJSON(*s.Access, s.AccessDomains);
  if (s.PolicyID) m["policyId"] = *s.PolicyID;
  if (s.Requests) m["requests"] = toJSON(*s.Requests);
  if (!s.Source.empty()) m["source"] = s.Source;
  return m;
}

base::JsonMap toBody(const SetIdentityRequest& s) {
  base::JsonMap m;
  m["identity"] = toJSON(s.Identity);
  if (!s.Source.empty()) m["source"] = s.Source;
  return m;
}

base::JsonMap toBody(const UploadSignInIconRequest& u) {
  base::JsonMap m;
  // JSON strings cannot hold arbitrary bytes, hence the base64: the bytes "abc" travel as "YWJj".
  m["image"] = base::base64Encode(u.Image);
  m["siteName"] = u.SiteName;
  m["kind"] = u.Kind;
  return m;
}

}  // namespace quillo::api
