/*
 * Builds request paths by appending to the escaped site path that sitePath(site) returns.
 */
#include "api/paths.h"

#include "base/urlesc.h"

namespace quillo::api {

std::string sitePath(std::string_view site) {
  return std::string(kSitesPath) + "/" + base::pathEscape(site);
}

std::string sitePath(std::string_view site, std::string_view what) {
  return sitePath(site) + "/" + std::string(what);
}

std::string planDeployPath(std::string_view site) {
  return sitePath(site) + "/deploys:plan";
}

// The verb is passed without its colon and is not escaped: "a", "d1", "finish" give
// "/v1/quillo/sites/a/deploys/d1:finish".
std::string deployPath(std::string_view site, std::string_view deployID, std::string_view verb) {
  return sitePath(site, "deploys") + "/" + base::pathEscape(deployID) + ":" + std::string(verb);
}

}  // namespace quillo::api
