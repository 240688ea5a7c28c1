// The request paths of the service's operations, beside the records they carry. Site names and
// IDs are escaped as one path segment each.
#pragma once

#include <string>
#include <string_view>

namespace quillo::api {

// ListSites (GET), CreateSite (POST).
inline constexpr std::string_view kSitesPath = "/v1/quillo/sites";
// ListAccessPolicies (GET).
inline constexpr std::string_view kAccessPoliciesPath = "/v1/quillo/access-policies";
// UploadSignInIcon (POST).
inline constexpr std::string_view kSignInIconsPath = "/v1/quillo/sign-in-icons";

// GetSite: "/v1/quillo/sites/<site>".
std::string sitePath(std::string_view site);
// A collection or field of the site: sitePath(site) + "/" + what ("deploys", "mounts", "access",
// "identity", "settings").
std::string sitePath(std::string_view site, std::string_view what);
// PlanDeploy (POST).
std::string planDeployPath(std::string_view site);
// The deploy's own path, followed by ":" and the verb: ":finish", ":activate".
std::string deployPath(std::string_view site, std::string_view deployID, std::string_view verb);

}  // namespace quillo::api
