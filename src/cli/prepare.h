// The preparation shared by deploy and plan: the command line, the environment, the project
// file, a "--config" file and the folder's git checkout become one resolved deploy input and a
// scanned, checked file list, ready to be planned or performed.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/deploy_input.h"
#include "sitepack/file.h"

namespace quillo::cli {

class cli;

struct prepared {
  config::deployInput in;
  std::vector<sitepack::File> files;  // sorted by path
  int nSkipped = 0;                   // files the scan left out
  bool asJSON = false;                // "--json"
  bool yes = false;                   // "--yes"
  std::ostream* human = nullptr;      // lines for people: standard output, or errors with --json
};

// Parses the words of "deploy" or "plan" (named by `name`) and prepares the deploy.
Result<prepared> prepare(cli& c, std::string_view name, const std::vector<std::string>& words);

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

}  // namespace quillo::cli
