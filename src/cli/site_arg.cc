/*
 * Settles the site name by returning at the first source that gives one; a current folder that
 * cannot be determined counts as having no project file.
 */
#include "cli/site_arg.h"

#include <filesystem>
#include <optional>

#include "config/project_file.h"

namespace quillo::cli {

Result<std::string> siteFromHere(const std::string& flagSite, const std::string& envSite,
                                 const siteconfig::Warn& warn, UnreadableProject unreadable) {
  if (!flagSite.empty()) return flagSite;
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  std::optional<config::fileCfg> file;
  if (!ec) {
    auto loaded = config::loadConfig(warn, {here});
    if (loaded)
      file = std::move(*loaded);
    else if (unreadable == UnreadableProject::fail)
      return fail(loaded.error());
    else
      warn(loaded.error().text());
  }
  // Tested only after the load, so under UnreadableProject::fail an unreadable file is an error
  // even when the environment names a site.
  if (!envSite.empty()) return envSite;
  return config::siteName(file);
}

}  // namespace quillo::cli
