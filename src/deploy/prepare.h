// The preparation shared by deploy and plan: the caller's choices, the environment, the project
// file, a "--config" file and the folder's git checkout become one resolved deploy input and a
// scanned, checked file list, ready to be planned or performed.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "base/error.h"
#include "config/deploy_input.h"
#include "config/project_file.h"
#include "config/resolve.h"
#include "sitepack/file.h"

namespace quillo::deploy {

// What the caller asked for: the command line's flags or a tool's arguments.
struct prepareArgs {
  std::string command;     // "deploy" or "plan": named when the site or the folder is missing
  config::flagVals flags;  // site, folder, access words and activation as given
  std::string message;     // empty: the git subject
  std::string ref;         // empty: the git commit
  std::string configPath;  // a serving settings file; empty for none
  bool prod = false;       // live even off main
  bool create = false;     // create the site when it is missing
  bool verbose = false;    // list every file left out
  std::string tenant;      // the organization acted in; empty for the personal space
  config::EnvLookup env = [](std::string_view) { return std::string(); };  // none by default
};

struct prepared {
  config::deployInput in;
  std::vector<sitepack::File> files;  // sorted by path
  int nSkipped = 0;                   // files the scan left out
  std::shared_ptr<void> walk;         // the scan's own (sitepack::Scanned::walk)
};

// Resolves and scans; lines for people ("git: ...", the skipped files) go to `human`, warnings
// to `warn`. A "policy:" access is looked up through `api`.
Result<prepared> prepare(api::API& api, const prepareArgs& a, std::ostream& human,
                         const config::Warn& warn);

// The "Skipped N files:" block: up to 20 entries with their reasons (all of them when verbose),
// then how many were held back.
std::string skippedText(const std::string& folder, int count, const std::vector<std::string>& list,
                        bool verbose);

// Whether a deploy goes live: "--prod" or an explicit "--activate" make it live; otherwise the
// resolved activation decides, but only off a branch or on "main" or "master". `warn` is set
// when the branch turned a requested live deploy into a preview without "--prod".
struct liveChoice {
  bool live = false;
  bool warn = false;
};
liveChoice decideLive(bool prod, std::optional<bool> activateFlag, bool resolvedActivate,
                      std::string_view branch);

// The warning text for a live deploy that the branch turned into a preview.
std::string branchWarning(std::string_view branch);

// Texts cut to the service's byte limits, dropping a character that the cut splits.
inline constexpr size_t kMessageLimit = 1024;
inline constexpr size_t kRefLimit = 256;

}  // namespace quillo::deploy
