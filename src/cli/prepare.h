// The flags of deploy and plan, read into the deploy core's preparation.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "deploy/prepare.h"

namespace quillo::cli {

class cli;

struct prepared : deploy::prepared {
  bool asJSON = false;            // "--json"
  bool yes = false;               // "--yes"
  std::ostream* human = nullptr;  // lines for people: standard output, or errors with --json
};

// Parses the words of "deploy" or "plan" (named by `name`) and prepares the deploy.
Result<prepared> prepare(cli& c, std::string_view name, const std::vector<std::string>& words);

}  // namespace quillo::cli
