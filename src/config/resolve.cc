/*
 * Picks each deploy input by trying the flag, then the environment, then the project file, moving
 * on while the value is empty. Access steers more than itself: where it came from decides whether
 * the file's domains, requests and rule still count.
 */
#include "config/resolve.h"

#include <string>

#include "base/strings.h"

namespace quillo::config {

namespace {

// The file's folder setting under its root. The setting is relative to the file's folder even
// when written with a leading "/".
std::string joinRoot(const std::filesystem::path& root, const std::string& dir) {
  // The leading slashes have to go because joining a path with an absolute one discards the root:
  // "/abs" under "/proj" must give "/proj/abs".
  std::string rel = dir;
  while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
  std::filesystem::path joined = root.empty() ? std::filesystem::path(rel) : root / rel;
  std::string out = joined.lexically_normal().string();
  // Normalizing "/proj/./site/" leaves "/proj/site/", so the last slash is cut; a lone "/" stays.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace

settings resolve(const EnvLookup& env, const std::optional<fileCfg>& file, const flagVals& flags) {
  static const fileCfg kNone;
  const fileCfg& f = file ? *file : kNone;
  settings s;

  s.site = !flags.site.empty() ? flags.site : env("QUILLO_SITE");
  if (s.site.empty()) s.site = f.Site;

  s.dir = !flags.dir.empty() ? flags.dir : env("QUILLO_DIR");
  if (s.dir.empty() && !f.Dir.empty()) s.dir = joinRoot(f.root, f.Dir);

  const std::string envAccess = env("QUILLO_ACCESS");
  // Noted before the fallback to the file below, after which s.access no longer tells where it
  // came from.
  const bool accessGiven = !flags.access.empty() || !envAccess.empty();
  s.access = !flags.access.empty() ? flags.access : envAccess;
  if (s.access.empty()) s.access = f.Access;

  for (const auto& e : flags.emails) {
    for (auto& item : base::splitList(e)) s.emails.push_back(std::move(item));
  }
  // Splitting before testing matters: " , ," is not empty text but yields no items, so the file's
  // emails are used.
  if (s.emails.empty()) s.emails = base::splitList(env("QUILLO_EMAILS"));
  if (s.emails.empty()) s.emails = f.Emails;

  s.domains = flags.domains;
  if (s.domains.empty() && !accessGiven) s.domains = f.Domains;
  if (!accessGiven) {
    s.requests = f.Requests;
    s.fileRule = f.hasRuleKeys();
  }
  s.identity = f.Identity;
  // The optional keeps "not given" apart from false, so an explicit false beats a true in the
  // file.
  s.activate = flags.activate ? *flags.activate : f.Activate;
  return s;
}

}  // namespace quillo::config
