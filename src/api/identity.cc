/*
 * Reads a sign-in page's identity from JSON and writes it back, leaving out an image's hash and
 * type together when the hash is empty.
 */
#include "api/identity.h"

namespace quillo::api {

void decode(base::JsonReader& r, SiteIdentity& i) {
  r.text("name", i.Name);
  r.text("color", i.Color);
  r.text("message", i.Message);
  r.text("iconSha256", i.IconSha256);
  r.text("iconType", i.IconType);
  r.text("backgroundSha256", i.BackgroundSha256);
  r.text("backgroundType", i.BackgroundType);
}

base::Json toJSON(const SiteIdentity& i) {
  base::Json j = base::Json::object();
  j["name"] = i.Name;
  j["color"] = i.Color;
  j["message"] = i.Message;
  // The hash decides for both: with an empty IconSha256, a set IconType is dropped too.
  if (!i.IconSha256.empty()) {
    j["iconSha256"] = i.IconSha256;
    j["iconType"] = i.IconType;
  }
  if (!i.BackgroundSha256.empty()) {
    j["backgroundSha256"] = i.BackgroundSha256;
    j["backgroundType"] = i.BackgroundType;
  }
  return j;
}

}  // namespace quillo::api
