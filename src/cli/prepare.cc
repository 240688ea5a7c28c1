#include "cli/prepare.h"

#include <fmt/format.h>

#include <filesystem>

#include "api/sites.h"
#include "base/flags.h"
#include "base/utf8.h"
#include "cli/accesscfg.h"
#include "cli/cli.h"
#include "cli/git.h"
#include "config/access_check.h"
#include "config/checks.h"
#include "config/project_file.h"
#include "config/resolve.h"
#include "siteconfig/settings.h"
#include "sitepack/scan.h"
#include "sitepolicy/file_policy.h"

namespace quillo::cli {

namespace fs = std::filesystem;

namespace {

// The path with redundant separators and "." elements removed, without a trailing separator.
std::string cleanPath(const std::string& p) {
  std::string c = fs::path(p).lexically_normal().string();
  while (c.size() > 1 && c.back() == '/') c.pop_back();
  return c.empty() ? "." : c;
}

}  // namespace

liveChoice decideLive(bool prod, std::optional<bool> activateFlag, bool resolvedActivate,
                      std::string_view branch) {
  liveChoice ch;
  if (prod || activateFlag.value_or(false)) {
    ch.live = true;
    return ch;
  }
  bool mainline = branch.empty() || branch == "main" || branch == "master";
  ch.live = resolvedActivate && mainline;
  ch.warn = resolvedActivate && !mainline;
  return ch;
}

std::string branchWarning(std::string_view branch) {
  return fmt::format("branch {} is not main/master: deploying a preview. Use --prod to go live",
                     branch);
}

std::string skippedText(const std::string& folder, int count, const std::vector<std::string>& list,
                        bool verbose) {
  std::string out = fmt::format("Skipped {} files:\n", count);
  size_t shown = (verbose || list.size() <= 20) ? list.size() : 20;
  std::vector<std::string> head(list.begin(), list.begin() + static_cast<ptrdiff_t>(shown));
  std::vector<std::string> reasons = sitepack::SkipReasons(folder, head);
  for (size_t i = 0; i < shown; i++) {
    out += fmt::format("  {}  ({})\n", list[i], i < reasons.size() ? reasons[i] : "");
  }
  if (shown < list.size()) {
    out += fmt::format("  and {} more (--verbose lists all)\n", list.size() - shown);
  }
  return out;
}

Result<prepared> prepare(cli& c, std::string_view name, const std::vector<std::string>& words) {
  std::string site, dir, access, message, ref, configPath;
  base::listFlag emails, domains;
  base::optBool activate;
  bool prod = false, create = false, verbose = false, asJSON = false, yes = false;
  base::FlagSet fs(std::string(name), *c.errw);
  fs.stringVar(&site, "site", "", "site name");
  fs.stringVar(&dir, "dir", "", "folder to deploy");
  fs.stringVar(&access, "access", "", "set who can open the site after the deploy");
  fs.var(&emails, "email", "allowed email (repeatable)");
  fs.var(&domains, "domain", "allowed email domain, like example.com (repeatable)");
  fs.var(&activate, "activate", "make the deploy live");
  fs.boolVar(&prod, "prod", false, "treat as production: live even off main");
  fs.boolVar(&create, "create", false, "create the site if it is missing");
  fs.stringVar(&message, "message", "", "deploy message");
  fs.stringVar(&ref, "ref", "", "source ref (commit)");
  fs.stringVar(&configPath, "config", "", "serving settings file");
  fs.stringVar(&configPath, "c", "", "serving settings file");
  fs.boolVar(&verbose, "verbose", false, "list the files left out");
  fs.boolVar(&asJSON, "json", false, "print JSON");
  fs.boolVar(&yes, "yes", false, "do not ask before a risky change");
  fs.boolVar(&yes, "y", false, "do not ask before a risky change");

  // 1-2. Options.
  auto pos = base::parseInterspersed(fs, words);
  if (!pos) return fail(pos.error());
  if (pos->size() > 1) {
    return fail(Error::usage(fmt::format(
        "usage: quillo {} [dir] [--site <name>] [--create] [--activate] [--json]", name)));
  }
  config::flagVals fv;
  fv.site = site;
  fv.dir = pos->empty() ? dir : (*pos)[0];
  fv.access = access;
  fv.emails = emails.items;
  fv.domains = domains.items;
  fv.activate = activate.value;

  // 3. Where people's lines go, and how warnings are printed.
  prepared p;
  p.asJSON = asJSON;
  p.yes = yes;
  p.human = asJSON ? c.errw : c.out;
  std::ostream& errw = *c.errw;
  config::Warn warn = [&errw](std::string_view text) {
    errw << "warning: " << text << '\n';
    errw.flush();
  };

  // 4. The project file.
  std::vector<fs::path> folders;
  std::string named = !fv.dir.empty() ? fv.dir : config::processEnv("QUILLO_DIR");
  if (!named.empty()) folders.emplace_back(named);
  folders.emplace_back(fs::current_path());
  std::optional<config::fileCfg> file = config::loadConfig(warn, folders);

  // 5. A "--config" file's access keys and identity.
  bool configRule = false, configIdentity = false;
  if (!configPath.empty()) {
    auto extra = config::ruleFromConfigFile(configPath, warn);
    if (!extra) return fail(extra.error());
    configRule = extra->hasRule();
    configIdentity = extra->Identity.has_value();
    file = config::overlay(file, *extra);
  }

  // 6. Resolution.
  config::settings s = config::resolve(config::processEnv, file, fv);

  // 7. Serving settings.
  std::optional<siteconfig::SiteSettings> serve;
  std::string serveSource;
  if (!configPath.empty()) {
    auto got = siteconfig::settingsFromFile(configPath, warn);
    if (!got) return fail(got.error());
    serve = std::move(*got);
    serveSource = api::kSourceConfigFlag;
  } else if (file && !file->Settings.empty()) {
    auto got = siteconfig::parseSettings(file->Settings, (file->root / "quillo.json").string(), warn);
    if (!got) return fail(got.error());
    serve = std::move(*got);
    serveSource = api::kSourceFolderFile;
  }

  // 8-9. Site and folder.
  if (s.site.empty() || s.dir.empty()) {
    return fail(Error::other(fmt::format(
        "need a folder and a site: quillo {} <dir> --site <name>, or run `quillo init`", name)));
  }
  if (Error e = create ? config::checkNewName(s.site) : config::checkName(s.site); !e.ok()) {
    return fail(e);
  }

  // 10. Git and the live decision.
  config::deployInput& in = p.in;
  std::optional<gitInfo> git = readGit({s.dir});
  std::string branch = git ? git->Branch : std::string();
  liveChoice live = decideLive(prod, activate.value, s.activate, branch);
  if (live.warn) warn(branchWarning(branch));
  in.Live = live.live;
  if (git) {
    *p.human << fmt::format("git: {} {}\n", git->Branch, git->Commit.substr(0, 8));
    p.human->flush();
    in.Branch = git->Branch;
    in.Commit = git->Commit;
    if (message.empty()) message = git->message();
    if (ref.empty()) ref = git->ref();
  }

  // 11. The input.
  std::error_code ec;
  fs::path abs = fs::absolute(s.dir, ec);
  if (ec) return fail(Error::other(fmt::format("{}: {}", s.dir, ec.message())));
  abs = abs.lexically_normal();
  std::string absText = abs.string();
  while (absText.size() > 1 && absText.back() == '/') absText.pop_back();
  in.Dir = absText;
  in.Site = s.site;
  in.Tenant = c.tenant;
  in.Create = create;
  in.Message = base::cutUTF8(message, kMessageLimit);
  in.Ref = base::cutUTF8(ref, kRefLimit);
  in.Access = !access.empty() ? access : config::processEnv("QUILLO_ACCESS");
  if (in.Access.empty() && s.fileRule) {
    in.Access = s.access;
    in.AccessSource = configRule ? api::kSourceConfigFlag : api::kSourceFolderFile;
  }
  in.NewAccess = s.access;
  in.Emails = s.emails;
  in.Domains = s.domains;
  in.Requests = s.requests;

  // 12-13. The rule, the identity, the policy.
  if (Error e = config::checkRule(s); !e.ok()) return fail(e);
  auto identity = config::checkIdentity(s, s.dir);
  if (!identity) return fail(identity.error());
  in.Identity = *identity;
  if (in.Identity) in.IdentitySource = configIdentity ? api::kSourceConfigFlag : api::kSourceFolderFile;
  if (auto [pol, isPolicy] = config::policyName(s.access); isPolicy && !in.Access.empty()) {
    rest api(&c);
    auto found = findPolicy(api, pol);
    if (!found) return fail(found.error());
  }

  // 14. Settings as the service reads them.
  if (serve) {
    in.Settings = siteconfig::wireJSON(*serve);
    in.SettingsSource = serveSource;
  }

  // 15-16. The files.
  auto scanned = sitepack::Scan(s.dir, [&warn](std::string_view line) { warn(line); });
  if (!scanned) return fail(scanned.error());
  if (scanned->skippedCount > 0) {
    *p.human << skippedText(s.dir, scanned->skippedCount, scanned->skipped, verbose);
    p.human->flush();
  }
  if (scanned->files.empty()) {
    return fail(Error::other("no files to deploy in " + cleanPath(s.dir)));
  }
  for (const auto& f : scanned->files) {
    if (Error e = sitepolicy::CheckFile(f.Path); !e.ok()) return fail(e);
  }
  p.files = std::move(scanned->files);
  p.nSkipped = scanned->skippedCount;
  return p;
}

}  // namespace quillo::cli
