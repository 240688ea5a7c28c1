// The rules every serving-settings record passes before it leaves the client, and that the
// emulator applies before it saves one. `Validate` checks a whole record and returns the first
// failing rule as an error whose text names the setting's path below "settings."
// (for example "redirects[0].from: \"old\" must start with /"); `source`, `target` and
// `headerName` are the rules for one path, one redirect target and one header name.
#pragma once

#include <string_view>

#include "base/error.h"
#include "proto/site_settings.pb.h"

namespace quillo::siteconfig {

using SiteSettings = quillo::api::v1::SiteSettings;

inline constexpr size_t kMaxEncodedBytes = 65536;
inline constexpr int kMaxIndex = 10;
inline constexpr int kMaxRedirects = 100;
inline constexpr int kMaxHeaderRules = 50;
inline constexpr int kMaxHeadersPerRule = 10;
inline constexpr size_t kMaxHeaderValue = 1024;
inline constexpr int kMaxCacheRules = 20;
inline constexpr int64_t kMaxAgeLimit = 31536000;  // one year of seconds

// Success for no record or a record that passes every rule; otherwise the first failure.
Error Validate(const SiteSettings* s);
inline Error Validate(const SiteSettings& s) {
  return Validate(&s);
}

// A matched path: exact ("/about") or a prefix ending in "/*" ("/blog/*"); no patterns.
Error source(std::string_view path);
// A redirect target: a path on this site, or an https address with a host.
Error target(std::string_view to);
// A header name that may be set: letters, digits and dashes, not one the service owns.
Error headerName(std::string_view name);

}  // namespace quillo::siteconfig
