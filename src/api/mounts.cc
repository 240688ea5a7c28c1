/*
 * Reads mounts, alone or in a list, from the service's answers and builds the body that adds one.
 */
#include "api/mounts.h"

namespace quillo::api {

void decode(base::JsonReader& r, Mount& m) {
  r.text("prefix", m.Prefix);
  r.text("siteName", m.SiteName);
  r.record("access", m.Access);
  r.text("liveDeployId", m.LiveDeployID);
  r.text("url", m.URL);
  r.text("createdAt", m.CreatedAt);
}

void decode(base::JsonReader& r, ListMountsResponse& l) {
  r.records("mounts", l.Mounts);
  r.i64("limit", l.Limit);
}

void decode(base::JsonReader& r, AddMountResponse& a) {
  r.record("mount", a.Mount);
}

base::JsonMap toBody(const AddMountRequest& a) {
  base::JsonMap m;
  // Sent unchanged, so "/app1" keeps its slash in the body.
  m["prefix"] = a.Prefix;
  m["mountedSite"] = a.MountedSite;
  return m;
}

}  // namespace quillo::api
