/*
 * Reads the site from a settings answer and builds the update body.
 */
#include "api/settings_msgs.h"

#include "api/raw.h"

namespace quillo::api {

void decode(base::JsonReader& r, UpdateSettingsResponse& u) {
  r.record("site", u.Site);
}

Result<base::JsonMap> toBody(const UpdateSettingsRequest& u) {
  // Empty text would become null in rawValue, so an empty object is sent instead.
  auto v = rawValue(u.Settings.empty() ? std::string("{}") : u.Settings);
  if (!v) return fail(v.error());
  base::JsonMap m;
  m["settings"] = std::move(*v);
  return m;
}

}  // namespace quillo::api
