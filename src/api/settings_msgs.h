// Saving a site's serving settings: UpdateSettings. The settings travel as JSON text made by
// the settings record's wire form and are sent as the JSON value.
#pragma once

#include <string>

#include "api/sites.h"
#include "base/error.h"
#include "base/json.h"

namespace quillo::api {

struct UpdateSettingsRequest {
  std::string Settings;  // "settings": JSON text of the whole record
};

struct UpdateSettingsResponse {
  api::Site Site;  // "site"
};

void decode(base::JsonReader& r, UpdateSettingsResponse& u);

// Fails only when the settings text is not valid JSON.
Result<base::JsonMap> toBody(const UpdateSettingsRequest& u);

}  // namespace quillo::api
