// Applying a deploy's access rule and sign-in identity to a site, and looking access policies up
// by name. Each routine makes its requests through the one-operation API interface, so the
// commands, the deploy pipeline and the MCP tool set share them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/access.h"
#include "api/api.h"
#include "base/error.h"
#include "base/json.h"
#include "config/deploy_input.h"

namespace quillo::deploy {

// The account's access policies, in the order the service lists them.
Result<std::vector<api::AccessPolicy>> policies(api::API& api);

// The first policy whose name equals `name` without regard to case (full case folding). None:
// "there is no access policy called %q (yours: <every name, joined by ", ">)".
Result<api::AccessPolicy> findPolicy(api::API& api, std::string_view name);

// An uploaded sign-in image: its SHA-256 and media type, as the service reports them.
struct uploadedImage {
  std::string sha256;
  std::string type;
};

// Uploads the image file at `path` for `site`; `kind` is "" for the icon and "background" for
// the background. A file that cannot be read fails with the system's error; a failed request is
// wrapped as "<label>: <error>" (a refusal stays reachable). An SVG's surrounding white space is
// dropped; other images are sent exactly as read.
Result<uploadedImage> uploadImage(api::API& api, std::string_view site, const std::string& path,
                                  std::string_view kind, std::string_view label);

// Sets the site's access from the deploy input: the policy named by a "policy:" access (looked
// up by name), or the rule of the access word with the input's emails, lower-cased domains and
// requests. "source" is sent when the input says where the access came from. Returns whether
// the site ignores config files, so the rule was not applied.
Result<bool> setRule(api::API& api, const config::deployInput& in);

// Uploads the identity's images (icon first) and sets the site's identity with "name", "color"
// and "message"; a failed upload stops before the identity is set. Returns whether the site
// ignores config files. Does nothing and returns false when the input has no identity.
Result<bool> setIdentity(api::API& api, const config::deployInput& in);

// PUT /v1/quillo/sites/{site}/access with `body`; returns the answer's "configIgnored".
Result<bool> putAccess(api::API& api, std::string_view site, const base::JsonMap& body);

}  // namespace quillo::deploy
