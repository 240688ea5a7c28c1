// The plan request: what a deploy would do, asked of the service before anything is uploaded.
// The answer is kept decoded for rendering and whole, as JSON text, for "--json". The risks
// derived from it are the changes that make deploy ask before it goes ahead.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "api/deploys.h"
#include "base/error.h"
#include "base/json.h"
#include "config/deploy_input.h"
#include "sitepack/file.h"

namespace quillo::deploy {

// The service's plan, decoded, with the whole answer as JSON text in `raw`.
struct planResp : api::PlanDeployResponse {
  std::string raw;
};

// Decodes a plan answer and keeps its text in `raw`.
Error decodePlan(std::string_view body, planResp& p);

// Fails only with a 401 refusal of GET on the site (the credentials are not accepted); every
// other outcome counts as passed.
Error preflight(api::API& api, const std::string& site);

// {"mode": the service mode of the access word (empty when it names none), "emails" as given,
// "domains" lower-cased}.
base::Json accessBody(const std::string& access, const std::vector<std::string>& emails,
                      const std::vector<std::string>& domains);

// The plan request body for the input and the files (the tenant is added by the transport).
base::JsonMap planBody(const config::deployInput& in, const std::vector<sitepack::File>& files);
// The same with the file list given as the text that sitepack::listJSON makes of it.
base::JsonMap planBody(const config::deployInput& in, std::string filesJSON);

// Checks the credentials, then asks for the plan. A 404 becomes the site-not-found refusal.
// `asking`, when given, is called once the request is made, just before it is sent: work that
// the answer does not need can start there, while the service answers, instead of taking
// processors from the request's own file list.
Result<planResp> planCall(api::API& api, const config::deployInput& in,
                          const std::vector<sitepack::File>& files,
                          const std::function<void()>& asking = {});

// Whether the failed plan means that this service cannot plan, so that a deploy may go ahead
// without one: 405 or 501; a 404 when the site exists, or when it is missing and may be created.
bool planUnsupported(api::API& api, const Error& err, const config::deployInput& in);

// The changes that call for a question before deploying, in order: the site becomes public,
// many files are removed, most of the bytes change.
std::vector<std::string> risks(const planResp& p);

}  // namespace quillo::deploy
