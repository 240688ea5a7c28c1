// "init" sets a project up in the current folder: the site's name, the folder to deploy and who
// may open it, the site made on the service when missing, and quillo.json written with those
// answers and the default serving settings.
#pragma once

#include <filesystem>
#include <string>

namespace quillo::cli {

// The first of dist, build, out and public that is a folder inside `dir`; empty for none.
std::string guessDir(const std::filesystem::path& dir);

// The site name a folder suggests: its name lower-cased, every run of characters other than
// a-z and 0-9 turned into one "-", and "-" trimmed from both ends.
std::string siteFromFolder(const std::filesystem::path& dir);

}  // namespace quillo::cli
