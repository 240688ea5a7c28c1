// plan_deploy and deploy: what a deploy would change, and making it. The files come inline in
// the call (hosted) or from a folder on this computer (local). A deploy is a preview unless the
// call says prod; no serving settings or access rule are sent, so the site keeps its own.
#pragma once

#include <string>
#include <vector>

#include "api/api.h"
#include "api/deploys.h"
#include "base/error.h"
#include "mcp/cancel.h"
#include "mcptools/records.h"
#include "mcptools/tools.h"
#include "net/http.h"
#include "sitepack/file.h"

namespace quillo::mcptools {

// The limits of inline files in one call.
inline constexpr size_t kMaxInlineFiles = 2000;
inline constexpr int64_t kMaxInlineBytes = 10 << 20;

// Byte limits of the texts a deploy records.
inline constexpr size_t kMaxMessageBytes = 1024;
inline constexpr size_t kMaxRefBytes = 256;

// The inline files as file records, in order; fails on the first file that may not be deployed
// or cannot be decoded, or once the decoded content passes kMaxInlineBytes.
Result<std::vector<sitepack::File>> inlineFiles(const std::vector<InlineFile>& files);

// The deployable files of a local folder.
Result<std::vector<sitepack::File>> localFiles(const std::string& dir,
                                               const mcp::CancelToken& cancel);

struct resolved {
  std::string site;
  std::vector<sitepack::File> files;
};

// The site name and the files of a call: `files` is used when hosted, `dir` otherwise.
Result<resolved> resolve(const Options& o, const deployArgs& a, const std::string& dir,
                         const std::vector<InlineFile>& files, const mcp::CancelToken& cancel);

// The service's plan for the files; a 404 becomes "no site named %q: pass create=true to make it".
Result<api::PlanDeployResponse> planCall(api::API& api, const std::string& site,
                                         const std::vector<sitepack::File>& files, bool live,
                                         bool create);

// The plan as plan_deploy reports it.
PlanOut out(const api::PlanDeployResponse& p, const std::string& site);

Result<PlanOut> plan(const Options& o, const deployArgs& a, const std::string& dir,
                     const std::vector<InlineFile>& files, const mcp::CancelToken& cancel);

Result<DeployOut> deploy(const Options& o, const net::Client& hc, const deployArgs& a,
                         const std::string& dir, const std::vector<InlineFile>& files,
                         const mcp::CancelToken& cancel);

}  // namespace quillo::mcptools
