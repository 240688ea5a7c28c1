// "settings get" shows a site's saved serving settings; "settings set key=value ..." changes
// some of them over the saved ones (or the defaults) and saves the whole record.
#include <map>
#include <ostream>

#include <fmt/format.h>

#include "api/paths.h"
#include "api/settings_msgs.h"
#include "api/sites.h"
#include "base/flags.h"
#include "base/quote.h"
#include "cli/cli.h"
#include "cli/site_arg.h"
#include "siteconfig/settings.h"

namespace quillo::cli {
namespace {

constexpr std::string_view kSettingsUsage =
    "usage: quillo settings get [--site <name>]  |  quillo settings set [--site <name>] "
    "key=value ...";

}  // namespace

Error cli::settingsCmd(std::vector<std::string> args) {
  Error usage = Error::usage(std::string(kSettingsUsage));
  if (args.empty() || (args[0] != "get" && args[0] != "set")) return usage;
  const std::string action = args[0];
  base::FlagSet fs("settings", *errw);
  std::string flagSite;
  fs.stringVar(&flagSite, "site", "", "site name");
  auto words = base::parseInterspersed(fs, {args.begin() + 1, args.end()});
  if (!words) return words.error();

  siteconfig::Warn warn = [this](std::string_view w) { *errw << "warning: " << w << '\n'; };
  // A project file that can't be read simply names no site here.
  auto found = siteFromHere(flagSite, env.site, warn, UnreadableProject::warn);
  if (!found) return found.error();
  std::string site = std::move(*found);
  if (site.empty()) {
    return Error::other("which site? pass --site <name>, or run this where quillo.json is");
  }
  // The words of a set are checked before anything is asked of the service.
  std::map<std::string, std::string> members;
  if (action == "set") {
    if (words->empty()) return usage;
    for (const std::string& word : *words) {
      auto eq = word.find('=');
      if (eq == std::string::npos) {
        return Error::other(fmt::format("{}: write it as key=value", base::quote(word)));
      }
      std::string key = word.substr(0, eq);
      auto value = siteconfig::jsonValue(key, std::string_view(word).substr(eq + 1));
      if (!value) return value.error();
      members[key] = std::move(*value);  // a later value for the same key wins
    }
  }

  api::GetSiteResponse got;
  if (Error e = json("GET", api::sitePath(site), nullptr, into(got)); !e.ok()) {
    return e;
  }
  siteconfig::SiteSettings base = siteconfig::defaultSettings();
  if (!got.Site.Settings.empty()) {
    auto saved = siteconfig::readSaved(got.Site.Settings);
    if (!saved) return saved.error();
    base = std::move(*saved);
  }

  if (action == "get") {
    auto shown =
        base::parseJSON(siteconfig::settingsJSON(base, siteconfig::IgnoreConfigFiles::yes));
    if (!shown) return shown.error();
    return base::writeJSON(*out, *shown);
  }

  auto merged = siteconfig::mergeSettings(base, members, "settings",
                                          siteconfig::IgnoreConfigFiles::yes, warn);
  if (!merged) return merged.error();
  auto body = api::toBody(api::UpdateSettingsRequest{siteconfig::wireJSON(*merged)});
  if (!body) return body.error();
  if (Error e = json("PUT", api::sitePath(site, "settings"), &*body, Decoder()); !e.ok()) {
    return e;
  }
  *out << "Saved. The next deploy that has no quillo.json settings uses them.\n";
  return Error();
}

}  // namespace quillo::cli
