/*
 * Carries out a whole deploy against the API: create the site if asked, begin, upload the packs
 * the service lacks, finish, then apply access and identity. The answer to the begin request
 * drives the rest, since it names the deploy, the missing hashes and the upload addresses.
 * Progress and warnings go to a text stream as steps complete, and the JSON result is written
 * last. The helpers turn answers into the lines a user reads; perform fixes their order.
 */
#include "deploy/perform.h"

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "api/deploys.h"
#include "api/mounts.h"
#include "api/paths.h"
#include "base/files.h"
#include "base/printable.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/checks.h"
#include "deploy/access.h"
#include "deploy/not_found.h"

namespace quillo::deploy {
namespace {

// An index.html larger than this is not looked through for addresses outside a mount.
constexpr int64_t kMaxIndexHTML = int64_t{16} << 20;

// The host name of an address like "https://host:port/path".
std::string hostOf(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  auto end = url.find_first_of("/?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // An IPv6 address is full of colons, so it is taken from between its brackets before the port
  // rule can cut it: "[::1]:8080" has its closing bracket at 4, and substr(1, 3) gives "::1".
  if (!url.empty() && url.front() == '[') {
    auto close = url.find(']');
    return std::string(url.substr(1, close == std::string_view::npos ? url.size() - 1 : close - 1));
  }
  if (auto colon = url.find(':'); colon != std::string_view::npos) url = url.substr(0, colon);
  return std::string(url);
}

std::string settingsLine(const api::BeginDeployResponse& b, const std::string& web) {
  // Tested first, because a site that ignores config files does so whatever source the answer
  // names. A source not matched below is reported as site settings.
  if (b.ConfigIgnored)
    return "This site ignores config files; using the settings from " + hostOf(web);
  if (b.SettingsSource == api::kSourceFolderFile) return "Settings: from quillo.json";
  if (b.SettingsSource == api::kSourceConfigFlag) return "Settings: from --config";
  if (b.SettingsSource == api::kSourceDefault) return "Settings: defaults";
  return "Settings: site settings";
}

}  // namespace

// Empty addresses, branch and commit are left out instead of written as empty strings; the counts
// and flags are written even when zero or false.
base::Json toJSON(const deployResult& r) {
  base::Json o = base::Json::object();
  o["deployId"] = r.DeployID;
  o["site"] = r.Site;
  if (!r.URL.empty()) o["url"] = r.URL;
  if (!r.PreviewURL.empty()) o["previewUrl"] = r.PreviewURL;
  o["activated"] = r.Activated;
  o["files"] = r.Files;
  o["uploaded"] = r.Uploaded;
  o["reused"] = r.Reused;
  o["skipped"] = r.Skipped;
  o["bytes"] = r.Bytes;
  o["uploadedBytes"] = r.UploadedBytes;
  if (!r.Branch.empty()) o["branch"] = r.Branch;
  if (!r.Commit.empty()) o["commit"] = r.Commit;
  return o;
}

// Looks the site up first and creates it only on a 404, so an existing site keeps its access and
// the arguments go unused. Any other failure is returned as it is.
Error ensureSite(api::API& api, const std::string& site, const std::string& access,
                 const std::vector<std::string>& emails, const std::vector<std::string>& domains) {
  Error got = api.JSON("GET", api::sitePath(site), nullptr, nullptr);
  if (got.ok()) return Error();
  const HttpError* h = got.findHTTP();
  if (h == nullptr || h->code != 404) return got;

  // The access travels in the creation request, so no second call is needed to restrict the new
  // site. With an empty access neither key is sent.
  base::JsonMap body{{"name", site}};
  if (auto [pol, isPolicy] = config::policyName(access); isPolicy) {
    auto found = findPolicy(api, pol);
    if (!found) return found.error();
    body["policyId"] = found->PolicyID;
  } else if (!access.empty()) {
    auto mode = config::accessMode(access);
    if (!mode) return mode.error();
    base::Json rule = base::Json::object();
    rule["mode"] = *mode;
    rule["emails"] = emails;
    rule["domains"] = base::lower(domains);
    body["access"] = std::move(rule);
  }
  Error made = api.JSON("POST", std::string(api::kSitesPath), &body, nullptr);
  // The lookup above has just said 404, so a conflict on the same name is reported as one held by
  // someone else.
  if (const HttpError* m = made.findHTTP(); m != nullptr && m->code == 409) {
    return Error::other(
        fmt::format("the site name {} is already taken by someone else: pick another with --site",
                    base::quote(site)));
  }
  return made;
}

// Returns the first root-relative src or href value that lies outside the prefix, or "" if there
// is none. It is a plain text scan, not an HTML parser. With prefix "app", src="/main.js" returns
// "/main.js", while href="/app/site.css" is passed over.
std::string outsidePrefix(const std::string& html, const std::string& prefix) {
  const std::string inside = "/" + prefix;
  for (size_t i = 0; i < html.size(); i++) {
    size_t at = 0;
    if (html.compare(i, 4, "src=") == 0) {
      at = i + 4;
    } else if (html.compare(i, 5, "href=") == 0) {
      at = i + 5;
    } else {
      continue;
    }
    auto isQuote = [](char ch) { return ch == '"' || ch == '\''; };
    // Unquoted values, relative paths and full addresses are passed over, and the length test
    // comes first so that the reads up to at + 2 stay inside the text.
    if (at + 2 >= html.size() || !isQuote(html[at]) || html[at + 1] != '/') continue;
    char second = html[at + 2];
    // "//host/x" names another host, and a bare "/" is only a link to the root, so neither counts.
    if (second == '/' || isQuote(second)) continue;
    size_t end = html.find_first_of("\"'", at + 1);
    if (end == std::string::npos) continue;
    std::string path = html.substr(at + 1, end - at - 1);
    // The slash after the prefix matters: for "app", "/application.js" is outside although it
    // starts with "/app".
    if (path == inside || base::hasPrefix(path, inside + "/")) continue;
    return path;
  }
  return "";
}

// Gives advice only: a failed read or request ends it quietly and cannot fail the deploy. A
// mounted site is checked for addresses that leave its prefix; any other site is checked for files
// hidden behind sites mounted on it.
void mountWarnings(api::API& api, std::ostream& w, const config::deployInput& in,
                   const std::vector<sitepack::File>& files, const api::Site& site) {
  if (site.Mounted) {
    // Only a regular index.html is read: a named pipe there must not hang the deploy.
    auto read = base::readRegularFile(std::filesystem::path(in.Dir) / "index.html", kMaxIndexHTML);
    if (!read || !*read) return;
    const std::string& html = **read;
    const std::string prefix = base::terminalSafe(site.Mounted->Prefix);
    // The search compares against the raw prefix, and only the text to be printed goes through
    // terminalSafe.
    std::string path = base::terminalSafe(outsidePrefix(html, site.Mounted->Prefix));
    if (!path.empty()) {
      w << fmt::format(
          "warning: index.html asks for {}, outside /{}/. Was the app built with base /{}/? It "
          "would load the shell's file, or none.\n",
          path, prefix, prefix);
    }
    return;
  }
  api::ListMountsResponse mounts;
  if (!api::call(api, "GET", api::sitePath(in.Site, "mounts"), nullptr, mounts).ok()) return;
  for (const auto& m : mounts.Mounts) {
    int n = 0;
    for (const auto& f : files) {
      // The added slash keeps a mount at "docs" from claiming "docs2/a.html".
      if (base::hasPrefix(f.Path, m.Prefix + "/")) n++;
    }
    if (n > 0) {
      w << fmt::format(
          "warning: {} file(s) under {}/ can't be reached: the site mounted at /{}/ answers "
          "there.\n",
          n, base::terminalSafe(m.Prefix), base::terminalSafe(m.Prefix));
    }
  }
}

Error perform(api::API& api, const net::Client& hc, const config::deployInput& in,
              const std::vector<sitepack::File>& files, int skipped, std::ostream& w,
              const performOptions& o) {
  // 1. The site.
  if (in.Create) {
    if (Error e = ensureSite(api, in.Site, in.NewAccess, in.Emails, in.Domains); !e.ok()) return e;
  }

  // 2. Begin.
  api::BeginDeployRequest begin;  // the file list goes straight to text below
  begin.SourceRef = in.Ref;
  begin.Message = in.Message;
  begin.Settings = in.Settings;
  begin.SettingsSource = in.SettingsSource;
  auto beginBody = api::toBody(begin);
  if (!beginBody) return beginBody.error();
  // Added after toBody, because begin itself carries no file list.
  beginBody->text["files"] = sitepack::listJSON(files);
  api::BeginDeployResponse started;
  if (Error e = api::call(api, "POST", api::sitePath(in.Site, "deploys"), &*beginBody, started);
      !e.ok()) {
    if (const HttpError* h = e.findHTTP(); h != nullptr && h->code == 404) {
      return siteNotFound(e, in.Site);
    }
    return e;
  }

  // 3. Which settings the deploy is served with.
  w << settingsLine(started, o.web) << '\n';
  // Flushed so that the line is visible before an upload that may take long.
  w.flush();

  // The result's byte counts, worked out beside the upload: a walk over every file and every
  // missing hash.
  std::future<std::pair<int64_t, int64_t>> bytes =
      std::async(std::launch::async, [&files, &missing = started.Missing] {
        // The task refers to files and started, so neither may change before bytes.get(). On an
        // early return the future's destructor waits for the task, so the references do not
        // outlive their objects.
        int64_t all = 0, uploaded = 0;
        std::unordered_map<std::string_view, int64_t> sizeOf;
        sizeOf.reserve(files.size());
        for (const auto& f : files) {
          all += f.Size;
          // Files with equal content share one entry. Two copies of a 100-byte file add 200 to
          // all, but their hash, if missing, adds 100 to uploaded.
          sizeOf.try_emplace(f.SHA256, f.Size);
        }
        for (const auto& h : missing) {
          if (auto it = sizeOf.find(h); it != sizeOf.end()) uploaded += it->second;
        }
        return std::pair(all, uploaded);
      });

  // 4. Upload what the service lacks.
  std::vector<std::string> packs;
  if (!started.Missing.empty()) {
    auto sent = sitepack::UploadProgress(hc, files, started.Missing, o.progress, started.UploadURLs,
                                         {.tmpDir = o.tmpDir, .stop = o.stop, .ahead = o.ahead});
    // Called before the error check, so the progress display is ended on failure too.
    if (o.progressDone) o.progressDone();
    // A requested stop takes precedence over whatever error the interrupted upload gave.
    if (!sent) return sitepack::shouldStop(o.stop) ? o.stopped : sent.error();
    packs = std::move(*sent);
  }
  if (sitepack::shouldStop(o.stop)) return o.stopped;  // asked to stop while the last pack went

  // 5. Finish; a server failure or no answer at all is tried once more.
  api::FinishDeployRequest finish;
  finish.Activate = in.Live;
  finish.ChunkSha256 = packs;
  base::JsonMap finishBody = api::toBody(finish);
  const std::string finishPath = api::deployPath(in.Site, started.DeployID, "finish");
  api::FinishDeployResponse done;
  Error last;
  for (int attempt = 0; attempt < 2; attempt++) {
    // Reset for each attempt, so nothing decoded from a failed first answer remains in the second.
    done = api::FinishDeployResponse();
    last = api::call(api, "POST", finishPath, &finishBody, done);
    if (last.ok()) break;
    const HttpError* h = last.findHTTP();
    // A 503 is tried again, while a 409 is returned at once. Without an HTTP status, only an error
    // that net::noAnswer recognises counts.
    bool retryable = h != nullptr ? h->code >= 500 : net::noAnswer(last);
    if (!retryable) return last;
  }
  if (!last.ok()) {
    return Error::plain("Upload finished but we couldn't publish it; nothing changed. Try again.");
  }

  // 6-7. The result.
  deployResult r;
  r.DeployID = started.DeployID;
  r.Site = in.Site;
  // A mounted site is reached through its mount, so that address is preferred. Without Live, URL
  // stays empty and toJSON omits it.
  if (in.Live) r.URL = done.Site.Mounted ? done.Site.Mounted->URL : done.Site.URL;
  r.PreviewURL = done.Deploy.PreviewURL;
  r.Activated = in.Live;
  r.Files = static_cast<int>(files.size());
  // This counts missing hashes. With 10 files and 3 missing hashes, Uploaded is 3 and Reused is 7.
  r.Uploaded = static_cast<int>(started.Missing.size());
  r.Reused = r.Files - r.Uploaded;
  r.Skipped = skipped;
  // Waits for the counting task if it is still running; get may be called only once on this
  // future.
  std::tie(r.Bytes, r.UploadedBytes) = bytes.get();
  r.Branch = in.Branch;
  r.Commit = in.Commit;
  w << fmt::format("deploy {}: {} files, {} uploaded\n", base::terminalSafe(r.DeployID), r.Files,
                   r.Uploaded);
  if (in.Live && !r.URL.empty()) {
    w << "live at " << base::terminalSafe(r.URL) << '\n';
  } else if (!r.PreviewURL.empty()) {
    w << "preview " << base::terminalSafe(r.PreviewURL) << '\n';
  }
  w.flush();

  // 8. Mounts.
  if (in.Live) mountWarnings(api, w, in, files, done.Site);

  // 9-10. Access rule and identity.
  if (!in.Access.empty()) {
    // The deploy is already finished here, so an error from this step or the identity step returns
    // without undoing it and without writing the JSON result.
    auto ignored = setRule(api, in);
    if (!ignored) return ignored.error();
    if (*ignored) {
      w << "This site ignores config files; the access rule in your config was not applied\n";
    } else {
      w << "access set to " << in.Access << '\n';
    }
  }
  if (in.Identity) {
    auto ignored = setIdentity(api, in);
    if (!ignored) return ignored.error();
    if (*ignored)
      w << "This site ignores config files; the identity in your config was not applied\n";
  }
  w.flush();

  // 11. The JSON result.
  if (o.json != nullptr) return base::writeJSON(*o.json, toJSON(r));
  return Error();
}

}  // namespace quillo::deploy
