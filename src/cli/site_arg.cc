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
  if (!ec) file = config::loadConfig(warn, {here});
  if (!envSite.empty()) return envSite;
  return config::siteName(file);
}

}  // namespace quillo::cli
