/*
 * Builds quillo.json for the current folder from flags, environment, prompts and defaults.
 * cli::init refuses an existing file unless forced, resolves what was given, then fills site,
 * folder and access in that order, with guessDir and siteFromFolder supplying defaults and ask
 * reading answers. The site is ensured on the service before the file is written, so a failure
 * there leaves no new file.
 */
#include "cli/init.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "base/files.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/cli.h"
#include "config/checks.h"
#include "config/resolve.h"
#include "deploy/perform.h"
#include "siteconfig/settings.h"

namespace quillo::cli {
namespace fs = std::filesystem;

std::string guessDir(const fs::path& dir) {
  for (const char* name : {"dist", "build", "out", "public"}) {
    std::error_code ec;
    // The error_code overload returns false for a folder that cannot be examined instead of
    // throwing, so the search moves on.
    if (fs::is_directory(dir / name, ec)) return name;
  }
  return "";
}

std::string siteFromFolder(const fs::path& dir) {
  fs::path p = dir.lexically_normal();
  // A trailing slash leaves an empty filename, so the parent is used: "/work/My App_2/" becomes
  // "/work/My App_2" and ends up as "my-app-2".
  if (p.filename().empty()) p = p.parent_path();
  std::string out;
  for (char c : base::toLower(p.filename().string())) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      // Added only after a kept character, so a leading run adds nothing and a longer run adds one
      // dash.
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// Prints the label with any default in brackets and reads one line. A blank line gives the
// default, even an empty one, so callers must check for that. When input has ended, a default
// still answers, as "org" does for access, and only a question without one fails.
Result<std::string> cli::ask(std::string_view label, std::string_view def) {
  *out << label;
  if (!def.empty()) *out << " [" << def << "]";
  *out << ": " << std::flush;
  std::string line;
  bool read = static_cast<bool>(std::getline(*in, line));
  std::string answer(base::trimSpace(line));
  if (!answer.empty()) return answer;
  if (read || !def.empty()) return std::string(def);
  return fail(Error::other("input ended"));
}

Error cli::init(std::vector<std::string> args) {
  base::FlagSet flags("init", *errw);
  config::flagVals given;
  base::listFlag emails;
  bool yes = false, force = false;
  flags.stringVar(&given.site, "site", "", "site name");
  flags.stringVar(&given.dir, "dir", "", "folder to deploy");
  flags.stringVar(&given.access, "access", "", "public, signed_in, org or emails");
  flags.var(&emails, "email", "allowed email (repeatable)");
  flags.boolVar(&yes, "yes", false, "accept defaults, never ask");
  flags.boolVar(&force, "force", false, "overwrite an existing quillo.json");
  if (auto words = base::parseInterspersed(flags, std::move(args)); !words) return words.error();
  given.emails = emails.items;

  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec) return Error::other(fmt::format("cannot find the current folder: {}", ec.message()));
  const fs::path projectFile = here / "quillo.json";
  // symlink_status does not follow links, so a dangling quillo.json link counts as existing too.
  if (fs::exists(fs::symlink_status(projectFile, ec)) && !force) {
    return Error::other("quillo.json already exists: use --force to overwrite it");
  }

  config::settings s = config::resolve([this](std::string_view name) { return env.lookup(name); },
                                       std::nullopt, given);
  const bool mayAsk = in != nullptr && !yes;

  if (s.site.empty()) {
    std::string def = siteFromFolder(here);
    if (mayAsk) {
      auto answer = ask("Site name", def);
      if (!answer) return answer.error();
      s.site = *answer;
    } else if (yes) {
      // Without prompts the folder's name is taken only under --yes; otherwise the name stays
      // empty and goes to checkNewName as it is.
      s.site = def;
    }
  }
  if (Error e = config::checkNewName(s.site); !e.ok()) return e;

  if (s.dir.empty()) {
    std::string def = guessDir(here);
    if (mayAsk) {
      auto answer = ask("Folder to deploy", def);
      if (!answer) return answer.error();
      s.dir = *answer;
    } else {
      s.dir = def;
    }
    if (s.dir.empty()) return Error::other("no dist, build, out or public folder here: pass --dir");
  }

  if (s.access.empty()) {
    s.access = "org";
    if (mayAsk) {
      auto answer = ask("Who can open it (public, signed_in, org, emails)", "org");
      if (!answer) return answer.error();
      s.access = *answer;
    }
  }
  auto mode = config::accessMode(s.access);
  if (!mode) return mode.error();
  if (*mode == "MODE_EMAILS" && s.emails.empty()) {
    if (mayAsk) {
      auto answer = ask("Emails (comma separated)", "");
      if (!answer) return answer.error();
      s.emails = base::splitList(*answer);
    }
    if (s.emails.empty()) return Error::other("--access emails needs at least one --email");
  }

  fs::path dir(s.dir);
  if (dir.is_absolute()) {
    // An absolute folder inside the project is stored relative to it: with /work/app as the
    // current folder, /work/app/dist becomes "dist". One outside, such as /work/other, would give
    // "../other" and stays absolute.
    fs::path rel = dir.lexically_normal().lexically_relative(here);
    if (!rel.empty() && *rel.begin() != "..") s.dir = rel.string();
  }

  rest service(this);
  if (Error e = deploy::ensureSite(service, s.site, s.access, s.emails, {}); !e.ok()) return e;

  // Brings the access word to one spelling for the file, so "Signed-In" is written as "signed_in".
  std::string access = base::toLower(s.access);
  std::replace(access.begin(), access.end(), '-', '_');
  std::string dirText = s.dir;
  std::replace(dirText.begin(), dirText.end(), '\\', '/');
  auto settingsValue = base::parseJSON(
      siteconfig::settingsJSON(siteconfig::defaultSettings(), siteconfig::IgnoreConfigFiles::no));
  if (!settingsValue) return settingsValue.error();
  base::Json file = base::Json::object();
  file["site"] = s.site;
  file["dir"] = dirText;
  file["access"] = access;
  if (!s.emails.empty()) file["emails"] = s.emails;
  file["settings"] = *settingsValue;
  std::ostringstream text;
  if (Error e = base::writeJSON(text, file); !e.ok()) return e;
  // Written beside the old file and renamed over it, so a failure leaves the old one whole; the
  // mode is what creating it in place would give.
  if (Error e = base::writeFileAtomic(projectFile, text.str(), 0666 & ~base::fileMask()); !e.ok()) {
    return e;
  }

  *out << fmt::format("site {} ready, wrote {}. Next: quillo deploy --activate\n", s.site,
                      "quillo.json");
  fs::path ignore = fs::path(s.dir) / ".quilloignore";
  // If s.dir stayed absolute, joining it to here yields that absolute path, so the check still
  // looks in the folder to deploy.
  if (!fs::exists(here / ignore, ec)) {
    *out << fmt::format("tip: add {} to leave files out of a deploy (gitignore syntax)\n",
                        ignore.string());
  }
  return Error();
}

}  // namespace quillo::cli
