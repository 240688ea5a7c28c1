#include "cli/site_arg.h"

#include <filesystem>
#include <optional>

#include "config/project_file.h"

namespace quillo::cli {

std::string siteFromHere(const std::string& flagSite, const std::string& envSite,
                         const siteconfig::Warn& warn) {
  if (!flagSite.empty()) return flagSite;
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  std::optional<config::fileCfg> file;
  if (!ec) {
    // Only the site's name is wanted here: a project file that cannot be read is told about,
    // as a deploy would refuse it, and the name comes from elsewhere.
    auto loaded = config::loadConfig(warn, {here});
    if (loaded)
      file = std::move(*loaded);
    else
      warn(loaded.error().text());
  }
  if (!envSite.empty()) return envSite;
  return config::siteName(file);
}

}  // namespace quillo::cli
