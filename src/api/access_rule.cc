/*
 * Reads access rules and request settings from answers and writes them back for request bodies and
 * printed policies, with the caller choosing whether a rule's domains are included.
 */
#include "api/access_rule.h"

namespace quillo::api {

void decode(base::JsonReader& r, AccessRule& a) {
  r.text("mode", a.Mode);
  r.texts("emails", a.Emails);
  r.texts("domains", a.Domains);
}

void decode(base::JsonReader& r, RequestSettings& s) {
  r.boolean("enabled", s.Enabled);
  r.texts("approverIds", s.ApproverIDs);
  r.int32("expiryDays", s.ExpiryDays);
}

base::Json toJSON(const AccessRule& a, WithDomains domains) {
  base::Json j = base::Json::object();
  j["mode"] = a.Mode;
  // Set before the loop so that a rule without emails still carries an empty list.
  j["emails"] = base::Json::array();
  for (const auto& e : a.Emails) j["emails"].push_back(e);
  if (domains == WithDomains::yes) {
    j["domains"] = base::Json::array();
    for (const auto& d : a.Domains) j["domains"].push_back(d);
  }
  return j;
}

// ApproverIDs is decoded but not written here, so approvers are lost if a decoded record is sent
// back.
base::Json toJSON(const RequestSettings& s) {
  base::Json j = base::Json::object();
  j["enabled"] = s.Enabled;
  j["expiryDays"] = s.ExpiryDays;
  return j;
}

}  // namespace quillo::api
