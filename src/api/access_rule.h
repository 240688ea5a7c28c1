// Who may open a site, and whether people who are not let in may ask for access: the service's
// `AccessRule` and `RequestSettings` messages. Both are read from many answers (sites, policies,
// mounts, plans) and sent in site creation, plans and access changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace quillo::api {

// Access modes as the service names them.
inline constexpr const char* kModeUnspecified = "MODE_UNSPECIFIED";
inline constexpr const char* kModePublic = "MODE_PUBLIC";
inline constexpr const char* kModeSignedIn = "MODE_SIGNED_IN";
inline constexpr const char* kModeMembers = "MODE_MEMBERS";
inline constexpr const char* kModeEmails = "MODE_EMAILS";

struct AccessRule {
  std::string Mode;                  // "mode": one of the kMode* names
  std::vector<std::string> Emails;   // "emails": addresses let in
  std::vector<std::string> Domains;  // "domains": e-mail domains whose addresses are let in
};

struct RequestSettings {
  bool Enabled = false;                  // "enabled"
  std::vector<std::string> ApproverIDs;  // "approverIds"; never sent
  int32_t ExpiryDays = 0;                // "expiryDays": days a granted request lasts
};

void decode(base::JsonReader& r, AccessRule& a);
void decode(base::JsonReader& r, RequestSettings& s);

// Whether a written access rule carries its "domains" member: "access set" and the MCP tools
// send only mode and emails, deploys and site creation send all three.
enum class WithDomains { no, yes };

// {"mode", "emails" (always a list, [] when empty), "domains" (with WithDomains::yes)}.
base::Json toJSON(const AccessRule& a, WithDomains domains);
// {"enabled", "expiryDays"}.
base::Json toJSON(const RequestSettings& s);

}  // namespace quillo::api
