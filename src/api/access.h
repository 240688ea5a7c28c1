// Access and sign-in page operations: SetAccess, SetIdentity, UploadSignInIcon and
// ListAccessPolicies, with the `AccessPolicy` record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/access_rule.h"
#include "api/identity.h"
#include "api/sites.h"
#include "base/json.h"

namespace quillo::api {

// The look of a policy's sign-in page. The service's message does not carry it, so it is
// always empty; it is kept because the program's JSON output of a policy shows it.
struct PolicyLook {
  std::string Name, Color, Message;  // "name", "color", "message"
};

struct AccessPolicy {
  std::string PolicyID;                // "policyId": a UUID
  std::string Name;                    // "name": 1 to 60 characters
  bool IsDefault = false;              // "isDefault"
  AccessRule Rule;                     // "rule"
  RequestSettings Requests;            // "requests"
  std::vector<std::string> SiteNames;  // "siteNames": the sites that use the policy
  int32_t PendingRequests = 0;         // "pendingRequests"
  PolicyLook Look;                     // "look"
};

struct ListAccessPoliciesResponse {
  std::vector<AccessPolicy> Policies;  // "policies"
};

// The site follows either the rule or the policy. Members are sent only when set.
struct SetAccessRequest {
  std::optional<AccessRule> Access;             // "access"
  WithDomains AccessDomains = WithDomains::no;  // whether "access" carries "domains"
  std::optional<std::string> PolicyID;          // "policyId"
  std::optional<RequestSettings> Requests;      // "requests": "enabled", "expiryDays"
  std::string Source;                           // "source": a SettingsSource name; sent when set
};

struct SetAccessResponse {
  api::Site Site;              // "site"
  bool ConfigIgnored = false;  // "configIgnored": a rule with a file source was not applied
};

struct SetIdentityRequest {
  SiteIdentity Identity;  // "identity"
  std::string Source;     // "source": sent when set
};

struct SetIdentityResponse {
  api::Site Site;              // "site"
  bool ConfigIgnored = false;  // "configIgnored"
};

struct UploadSignInIconRequest {
  std::string Image;     // "image": the image's bytes, sent as standard base64
  std::string SiteName;  // "siteName"
  std::string Kind;      // "kind": "" for the icon, "background" for the background
};

struct UploadSignInIconResponse {
  std::string IconSha256;  // "iconSha256"
  std::string IconType;    // "iconType"
};

void decode(base::JsonReader& r, PolicyLook& l);
void decode(base::JsonReader& r, AccessPolicy& p);
void decode(base::JsonReader& r, ListAccessPoliciesResponse& l);
void decode(base::JsonReader& r, SetAccessResponse& s);
void decode(base::JsonReader& r, SetIdentityResponse& s);
void decode(base::JsonReader& r, UploadSignInIconResponse& u);

// A policy as the program prints it with "--json": policyId, name, isDefault,
// rule {mode, emails, domains}, look {name, color, message}, requests {enabled, expiryDays},
// siteNames.
base::Json toJSON(const AccessPolicy& p);

base::JsonMap toBody(const SetAccessRequest& s);
base::JsonMap toBody(const SetIdentityRequest& s);
base::JsonMap toBody(const UploadSignInIconRequest& u);

}  // namespace quillo::api
