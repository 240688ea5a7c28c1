/*
 * Copies the process variables into one record, then answers typed questions from that copy: the
 * request limit, the per-user folders, the use of colour. Values are stored unchecked, so a
 * malformed timeout is noticed only when requestTimeout is called.
 */
#include "cli/environment.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/files.h"
#include "base/quote.h"
#include "base/terminal.h"
#include "base/timefmt.h"
#include "net/http.h"

namespace quillo::cli {
namespace {

// getenv gives null for an unset variable, and a std::string must not be built from null. Copying
// also keeps the value independent of later changes to the environment.
std::string var(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

environment environment::fromProcess() {
  environment e;
  e.api = var("QUILLO_API");
  e.auth = var("QUILLO_AUTH");
  e.web = var("QUILLO_WEB");
  e.get = var("QUILLO_GET");
  e.token = var("QUILLO_TOKEN");
  e.deployKey = var("QUILLO_DEPLOY_KEY");
  e.org = var("QUILLO_ORG");
  e.site = var("QUILLO_SITE");
  e.dir = var("QUILLO_DIR");
  e.access = var("QUILLO_ACCESS");
  e.emails = var("QUILLO_EMAILS");
  e.browser = var("QUILLO_BROWSER");
  e.poll = var("QUILLO_POLL");
  e.httpTimeout = var("QUILLO_HTTP_TIMEOUT");
  // Any non-empty text counts, so CI=false also turns this on; SSH_CONNECTION and NO_COLOR follow
  // the same rule.
  e.ci = !var("CI").empty();
  e.noUpdateCheck = var("QUILLO_NO_UPDATE_CHECK") == "1";
  e.ssh = !var("SSH_CONNECTION").empty();
  e.noColor = !var("NO_COLOR").empty();
  e.term = var("TERM");
  e.configHome = var("XDG_CONFIG_HOME");
  e.cacheHome = var("XDG_CACHE_HOME");
  e.home = var("HOME");
  e.tmpDir = base::systemTempDir().string();
  return e;
}

std::string environment::lookup(std::string_view name) const {
  if (name == "QUILLO_SITE") return site;
  if (name == "QUILLO_DIR") return dir;
  if (name == "QUILLO_ACCESS") return access;
  if (name == "QUILLO_EMAILS") return emails;
  return "";
}

Result<std::chrono::milliseconds> environment::requestTimeout() const {
  if (httpTimeout.empty()) return net::Client::kDefaultTimeout;
  auto d = base::parseDuration(httpTimeout);
  // The parse result is tested first, since the duration exists only on success. Zero and negative
  // values such as "-5s" parse but are refused with the same message.
  if (!d || d->count() <= 0) {
    return fail(Error::other(
        fmt::format("QUILLO_HTTP_TIMEOUT is {}: give a duration above zero, such as 90s, 10m or "
                    "1h30m (unset: 30m)",
                    base::quote(httpTimeout))));
  }
  // Rounded up, so that a limit below a millisecond is still a limit.
  return std::chrono::ceil<std::chrono::milliseconds>(*d);
}

Result<std::filesystem::path> environment::configDir() const {
  return base::userConfigDir(configHome, home);
}

Result<std::filesystem::path> environment::cacheDir() const {
  return base::userCacheDir(cacheHome, home);
}

bool environment::color(int fd) const {
  return base::useColor(fd, noColor, term);
}

}  // namespace quillo::cli
