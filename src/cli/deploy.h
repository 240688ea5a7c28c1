// The command line's way into the deploy core's perform: its web base, its progress line and
// its standard output for "--json".
#pragma once

#include <ostream>
#include <vector>

#include "base/error.h"
#include "config/deploy_input.h"
#include "sitepack/compress.h"
#include "sitepack/file.h"

namespace quillo::cli {

class cli;

// Runs a prepared deploy; lines for people go to `w`, the result to standard output with
// `asJSON`. `ahead`, when given, is compression begun over the same `files` (CompressAhead).
Error perform(cli& c, const config::deployInput& in, const std::vector<sitepack::File>& files,
              int skipped, std::ostream& w, bool asJSON, sitepack::Compressor* ahead = nullptr);

}  // namespace quillo::cli
