// Sites served under a path of another site (the shell): ListMounts, AddMount, RemoveMount.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/access_rule.h"
#include "base/json.h"

namespace quillo::api {

struct Mount {
  std::string Prefix;        // "prefix": the path, without slashes
  std::string SiteName;      // "siteName": the mounted site
  AccessRule Access;         // "access": the mounted site's rule
  std::string LiveDeployID;  // "liveDeployId"
  std::string URL;           // "url": the mounted site's address under the shell
  std::string CreatedAt;     // "createdAt"
};

struct ListMountsResponse {
  std::vector<Mount> Mounts;  // "mounts"
  int64_t Limit = 0;          // "limit": mounts the plan allows in one shell
};

struct AddMountRequest {
  std::string Prefix;       // "prefix": as the user gave it
  std::string MountedSite;  // "mountedSite"
};

struct AddMountResponse {
  api::Mount Mount;  // "mount"
};

// RemoveMount answers an empty object.

void decode(base::JsonReader& r, Mount& m);
void decode(base::JsonReader& r, ListMountsResponse& l);
void decode(base::JsonReader& r, AddMountResponse& a);

base::JsonMap toBody(const AddMountRequest& a);

}  // namespace quillo::api
