// Which site a site command acts on when the command line may leave it out.
#pragma once

#include <string>

#include "siteconfig/settings.h"

namespace quillo::cli {

// The site named by --site (`flagSite`), else QUILLO_SITE (`envSite`), else the "site" of the
// project file in the current folder; empty when none names one. The project file is read whenever
// --site is not given, so its warnings (through `warn`) show even when the environment names the
// site.
std::string siteFromHere(const std::string& flagSite, const std::string& envSite,
                         const siteconfig::Warn& warn);

}  // namespace quillo::cli
