// "quillo mcp": the tool set served to AI tools on standard input and output, with the
// command line's view of a local folder.
#pragma once

#include <string>
#include <utility>

namespace quillo::cli {

// The site named by the project file found for `dir`; empty when there is none or it cannot be
// read. Its warnings are dropped.
std::string SiteFromDir(const std::string& dir);

// The deploy message and source ref of the folder's git checkout: the commit subject, then
// " (<branch>)" on a branch and " [uncommitted changes]" when dirty; the commit, then "+dirty"
// when dirty. Both empty when the folder is not a git checkout.
std::pair<std::string, std::string> MessageFor(const std::string& dir);

}  // namespace quillo::cli
