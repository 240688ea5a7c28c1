// The command line's way into the deploy core's perform: its web base, its progress line and
// its standard output for "--json".
#pragma once

#include <ostream>
#include <vector>

#include "base/error.h"
#include "config/deploy_input.h"
#include "sitepack/file.h"

namespace quillo::cli {

class cli;

// Runs a prepared deploy; lines for people go to `w`, the result to standard output with
// `asJSON`.
Error perform(cli& c, const config::deployInput& in, const std::vector<sitepack::File>& files,
              int skipped, std::ostream& w, bool asJSON);

}  // namespace quillo::cli
