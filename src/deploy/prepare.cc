/*
 * Turns flags, environment, project file and git state into a checked deploy input and the list of
 * files to send. prepare first settles the configuration and the site name, then scans the folder
 * on a second thread while it reads git and checks access and identity, and collects the scan
 * last. The first failure ends it with that error. decideLive chooses between live and preview,
 * and the text helpers word what the user is told.
 */
#include "deploy/prepare.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "api/sites.h"
#include "base/utf8.h"
#include "config/access_check.h"
#include "config/checks.h"
#include "deploy/access.h"
#include "deploy/git.h"
#include "siteconfig/settings.h"
#include "sitepack/scan.h"
#include "sitepolicy/file_policy.h"

namespace quillo::deploy {

namespace fs = std::filesystem;

namespace {

// The path with redundant separators and "." elements removed, without a trailing separator.
std::string cleanPath(const std::string& p) {
  // Normalising "./site//" gives "site/", so the end separator still has to be removed; the size
  // check keeps "/" whole.
  std::string c = fs::path(p).lexically_normal().string();
  while (c.size() > 1 && c.back() == '/') c.pop_back();
  return c.empty() ? "." : c;
}

}  // namespace

// An explicit request to go live wins over the branch and never warns. Otherwise the resolved
// setting counts only on the main line: with it true on branch "feature" the result is a preview
// with a warning, with it false a preview without one. An activate flag of false gets no branch of
// its own here.
liveChoice decideLive(bool prod, std::optional<bool> activateFlag, bool resolvedActivate,
                      std::string_view branch) {
  liveChoice ch;
  if (prod || activateFlag.value_or(false)) {
    ch.live = true;
    return ch;
  }
  // An empty branch, as when no git data is found, counts as the main line.
  bool mainline = branch.empty() || branch == "main" || branch == "master";
  ch.live = resolvedActivate && mainline;
  ch.warn = resolvedActivate && !mainline;
  return ch;
}

std::string branchWarning(std::string_view branch) {
  return fmt::format("branch {} is not main/master: deploying a preview. Use --prod to go live",
                     branch);
}

// Without `verbose` at most 20 paths are listed: of 25, the first 20 appear, followed by "and 5
// more". The heading uses `count`, while the lines and the remainder go by the list's own length.
std::string skippedText(const std::string& folder, int count, const std::vector<std::string>& list,
                        bool verbose) {
  std::string out = fmt::format("Skipped {} files:\n", count);
  size_t shown = (verbose || list.size() <= 20) ? list.size() : 20;
  // Reasons are looked up only for the paths that will be shown.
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

Result<prepared> prepare(api::API& api, const prepareArgs& a, std::ostream& human,
                         const config::Warn& warn) {
  const config::flagVals& fv = a.flags;
  prepared p;

  // The project file.
  std::vector<fs::path> folders;
  // The flag wins over the environment variable, and the folder so named goes into the list ahead
  // of the current one.
  std::string named = !fv.dir.empty() ? fv.dir : a.env("QUILLO_DIR");
  if (!named.empty()) folders.emplace_back(named);
  folders.emplace_back(fs::current_path());
  auto loaded = config::loadConfig(warn, folders);
  if (!loaded) return fail(loaded.error());
  std::optional<config::fileCfg> file = std::move(*loaded);

  // A "--config" file's access keys and identity.
  bool configRule = false, configIdentity = false;
  if (!a.configPath.empty()) {
    auto extra = config::ruleFromConfigFile(a.configPath, warn);
    if (!extra) return fail(extra.error());
    // Remembered here because the sources reported further down are chosen by these two flags, not
    // read from the merged configuration.
    configRule = extra->hasRule();
    configIdentity = extra->Identity.has_value();
    file = config::overlay(file, *extra);
  }

  // Resolution.
  config::settings s = config::resolve(a.env, file, fv);

  // Serving settings.
  std::optional<siteconfig::SiteSettings> serve;
  std::string serveSource;
  // Unlike the access keys, serving settings are not merged: with "--config" those of the project
  // file are not read, not even as a fallback.
  if (!a.configPath.empty()) {
    auto got = siteconfig::settingsFromFile(a.configPath, warn);
    if (!got) return fail(got.error());
    serve = std::move(*got);
    serveSource = api::kSourceConfigFlag;
  } else if (file && !file->Settings.empty()) {
    auto got =
        siteconfig::parseSettings(file->Settings, (file->root / "quillo.json").string(), warn);
    if (!got) return fail(got.error());
    serve = std::move(*got);
    serveSource = api::kSourceFolderFile;
  }

  // Site and folder.
  if (s.site.empty() || s.dir.empty()) {
    return fail(Error::other(
        fmt::format("need a folder and a site: quillo {} <dir> --site <name>, or run `quillo init`",
                    a.command)));
  }
  if (Error e = a.create ? config::checkNewName(s.site) : config::checkName(s.site); !e.ok()) {
    return fail(e);
  }

  // The folder is scanned while git is read and the rest of the input is checked. The scan's
  // warnings wait until then, so that the lines come out in the order of the steps; a failed
  // check stops the scan and waits for it.
  std::atomic<bool> giveUp{false};
  // The scan thread appends to this without a lock. That holds only as long as nothing reads it
  // before scanning.get() has returned.
  std::vector<std::string> scanWarnings;
  // The task refers to s.dir, `scanWarnings` and `giveUp`, so all three must be declared before
  // the future and thus outlive it.
  std::future<Result<sitepack::Scanned>> scanning =
      std::async(std::launch::async, [&dir = s.dir, &scanWarnings, &giveUp] {
        return sitepack::Scan(
            dir, [&scanWarnings](std::string_view line) { scanWarnings.emplace_back(line); },
            [&giveUp] { return giveUp.load(); },
            [](std::string_view path) { return sitepolicy::CheckFile(path); });
      });
  // `stopScan` must stay declared after `scanning`: locals are destroyed in reverse order, so on
  // an early return the flag is set first and the wait is short. The other way round, the return
  // would sit through the whole scan.
  struct stopUnlessDone {
    std::atomic<bool>& flag;
    ~stopUnlessDone() { flag = true; }  // before the future's own end, which waits
  } stopScan{giveUp};

  // Git and the live decision.
  config::deployInput& in = p.in;
  std::string message = a.message, ref = a.ref;
  std::optional<gitInfo> git = readGit({s.dir});
  std::string branch = git ? git->Branch : std::string();
  liveChoice live = decideLive(a.prod, fv.activate, s.activate, branch);
  if (live.warn) warn(branchWarning(branch));
  in.Live = live.live;
  if (git) {
    human << fmt::format("git: {} {}\n", git->Branch, git->Commit.substr(0, 8));
    human.flush();
    in.Branch = git->Branch;
    in.Commit = git->Commit;
    // Git only fills in a message or ref that the caller left empty.
    if (message.empty()) message = git->message();
    if (ref.empty()) ref = git->ref();
  }

  // The input.
  std::error_code ec;
  fs::path abs = fs::absolute(s.dir, ec);
  if (ec) return fail(Error::other(fmt::format("{}: {}", s.dir, ec.message())));
  // For "." in /work/site the absolute path is "/work/site/.", which normalises to "/work/site/";
  // the loop then takes off the last slash.
  abs = abs.lexically_normal();
  std::string absText = abs.string();
  while (absText.size() > 1 && absText.back() == '/') absText.pop_back();
  in.Dir = absText;
  in.Site = s.site;
  in.Tenant = a.tenant;
  in.Create = a.create;
  in.Message = base::cutUTF8(message, kMessageLimit);
  in.Ref = base::cutUTF8(ref, kRefLimit);
  // A rule from the flag or the environment leaves AccessSource empty, and planBody relies on
  // that. A rule from a file is used only when neither is given, and is labelled with its source.
  in.Access = !fv.access.empty() ? fv.access : a.env("QUILLO_ACCESS");
  if (in.Access.empty() && s.fileRule) {
    in.Access = s.access;
    in.AccessSource = configRule ? api::kSourceConfigFlag : api::kSourceFolderFile;
  }
  // Set whatever the source, so a new site has the resolved rule even when in.Access stays empty.
  in.NewAccess = s.access;
  in.Emails = s.emails;
  in.Domains = s.domains;
  in.Requests = s.requests;

  // The rule, the identity, the policy.
  if (Error e = config::checkRule(s); !e.ok()) return fail(e);
  auto identity = config::checkIdentity(s, s.dir);
  if (!identity) return fail(identity.error());
  in.Identity = *identity;
  if (in.Identity)
    in.IdentitySource = configIdentity ? api::kSourceConfigFlag : api::kSourceFolderFile;
  // Only the success of the lookup matters here; an unknown policy stops the deploy before
  // anything is sent.
  if (auto [pol, isPolicy] = config::policyName(s.access); isPolicy && !in.Access.empty()) {
    auto found = findPolicy(api, pol);
    if (!found) return fail(found.error());
  }

  // Settings as the service reads them.
  if (serve) {
    in.Settings = siteconfig::wireJSON(*serve);
    in.SettingsSource = serveSource;
  }

  // The files.
  Result<sitepack::Scanned> scanned = scanning.get();
  // Passed on before the result is checked, so the warnings appear even when the scan itself
  // failed.
  for (const std::string& line : scanWarnings) warn(line);
  if (!scanned) return fail(scanned.error());
  if (scanned->skippedCount > 0) {
    human << skippedText(s.dir, scanned->skippedCount, scanned->skipped, a.verbose);
    human.flush();
  }
  // Tested ahead of `refused`, so an empty folder is reported as such first.
  if (scanned->files.empty()) {
    return fail(Error::other("no files to deploy in " + cleanPath(s.dir)));
  }
  if (!scanned->refused.ok()) return fail(scanned->refused);  // CheckFile, run by the scan
  p.files = std::move(scanned->files);
  p.nSkipped = scanned->skippedCount;
  p.walk = std::move(scanned->walk);
  return p;
}

}  // namespace quillo::deploy
