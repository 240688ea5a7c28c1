// How a site's sign-in page presents it: the service's `SiteIdentity` message.
#pragma once

#include <string>

#include "base/json.h"

namespace quillo::api {

struct SiteIdentity {
  std::string Name;              // "name": the name shown
  std::string Color;             // "color": "#" and six hexadecimal digits
  std::string Message;           // "message": a line of text on the page
  std::string IconSha256;        // "iconSha256": an uploaded icon
  std::string IconType;          // "iconType": its media type
  std::string BackgroundSha256;  // "backgroundSha256": an uploaded background image
  std::string BackgroundType;    // "backgroundType": its media type
};

void decode(base::JsonReader& r, SiteIdentity& i);

// As the program sends it: "name", "color" and "message" always (empty text when not given);
// "iconSha256" with "iconType" and "backgroundSha256" with "backgroundType" only when the
// respective hash is non-empty.
base::Json toJSON(const SiteIdentity& i);

}  // namespace quillo::api
