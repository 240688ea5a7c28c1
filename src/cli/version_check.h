// The background check for a newer release. It runs beside the command and may print one
// notice line to the error stream when the command has finished.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillo::cli {

class cli;

// Starts the check for this command line; the returned step waits for it at most 400 ms.
std::function<void()> startCheck(cli& c, const std::vector<std::string>& words);

}  // namespace quillo::cli
