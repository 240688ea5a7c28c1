// The saved plan: what "quillo plan" writes when the service would accept the deploy, and what
// "quillo apply" reads to deploy exactly that, provided the service's fingerprint of the
// planned state has not moved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "config/deploy_input.h"
#include "sitepack/file.h"

namespace quillo::cli {

struct savedPlan {
  int Version = 1;                    // "version"
  std::string CreatedAt;              // "createdAt": local time, RFC 3339
  std::string Fingerprint;            // "fingerprint"
  config::deployInput Input;          // "input"
  std::vector<sitepack::File> Files;  // "files"
};

// The file's text: indented by two blanks, no line feed after the closing brace.
std::string encodePlan(const savedPlan& p);
// The same text in three parts, so that it can be written without being put together: this
// head, then the file list as sitepack::listJSONIndent(files, 1) writes it, then kPlanTail.
// p.Files is not read.
std::string planHead(const savedPlan& p);
inline constexpr std::string_view kPlanTail = "\n}";
// Reads "version", "fingerprint" and "input"; fails when the text is not a JSON object or a
// member has the wrong type.
Result<savedPlan> decodePlanFile(std::string_view text);

// Where plan saves its file for the deployed folder `dir` when run in `cwd`: in the current
// folder's ".quillo", unless the current folder is the deployed folder or lies inside it (a plan
// there could be published); then in the user's cache folder ("quillo/plan.json"), when known.
std::string planPath(const std::filesystem::path& dir, const std::filesystem::path& cwd,
                     const std::optional<std::filesystem::path>& cache);

}  // namespace quillo::cli
