// Which site a site command acts on when the command line may leave it out.
#pragma once

#include <string>

#include "base/error.h"
#include "siteconfig/settings.h"

namespace quillo::cli {

// What a project file that exists but cannot be read (not a regular file, too large, no
// permission) does to the choice of site.
enum class UnreadableProject {
  warn,  // told about through `warn`; the site comes from elsewhere
  fail,  // the read error is the result
};

// The site named by --site (`flagSite`), else QUILLO_SITE (`envSite`), else the "site" of the
// project file in the current folder; empty when none names one. The project file is read whenever
// --site is not given, so its warnings (through `warn`) show even when the environment names the
// site.
Result<std::string> siteFromHere(const std::string& flagSite, const std::string& envSite,
                                 const siteconfig::Warn& warn, UnreadableProject unreadable);

}  // namespace quillo::cli
