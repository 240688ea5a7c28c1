// The project file as a folder may carry it: read through the same routine a deploy uses, its
// settings read as a deploy reads them, and the same text read as a --config file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/json.h"
#include "config/project_file.h"
#include "siteconfig/settings.h"

namespace {

// One scratch folder for the whole run, removed at exit.
const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = folder() / "quillo.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto warn = [](std::string_view) {};
  auto loaded = quillo::config::loadConfig(warn, {folder()});
  if (loaded && *loaded) {
    // What was read must encode, and its settings must read or fail cleanly.
    const quillo::config::fileCfg& cfg = **loaded;
    (void)quillo::base::encodeJSON(quillo::config::toJSON(cfg));
    if (!cfg.Settings.empty())
      (void)quillo::siteconfig::parseSettings(cfg.Settings, file.string(), warn);
  }
  (void)quillo::config::ruleFromConfigFile(file, warn);
  (void)quillo::siteconfig::settingsFromFile(file.string(), warn);
  return 0;
}
