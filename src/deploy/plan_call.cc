/*
 * Asks the service what a deploy would do and judges the answer. planCall checks the credentials
 * while the file list is written on another thread, joins the two into one request body and
 * decodes the reply. A caller can then pass a failed plan to planUnsupported, or a good one to
 * risks. The functions share no state beyond their arguments.
 */
#include "deploy/plan_call.h"

#include <fmt/format.h>

#include <future>

#include "api/paths.h"
#include "api/sites.h"
#include "base/strings.h"
#include "config/checks.h"
#include "deploy/not_found.h"

namespace quillo::deploy {

Error decodePlan(std::string_view body, planResp& p) {
  // Decoding goes through the base part, so `raw` is untouched unless decoding succeeds.
  api::PlanDeployResponse& dec = p;
  if (Error e = base::decodeJSON(body, dec); !e.ok()) return e;
  p.raw = std::string(body);
  return Error();
}

// A site still to be created may well answer 404 here, which must not stop the plan.
Error preflight(api::API& api, const std::string& site) {
  Error e = api.JSON("GET", api::sitePath(site), nullptr, nullptr);
  if (const HttpError* h = e.findHTTP(); h != nullptr && h->code == 401) return e;
  return Error();
}

base::Json accessBody(const std::string& access, const std::vector<std::string>& emails,
                      const std::vector<std::string>& domains) {
  auto mode = config::accessMode(access);
  base::Json o = base::Json::object();
  o["mode"] = mode ? *mode : std::string();
  o["emails"] = emails;
  o["domains"] = base::lower(domains);
  return o;
}

base::JsonMap planBody(const config::deployInput& in, const std::vector<sitepack::File>& files) {
  return planBody(in, sitepack::listJSON(files));
}

base::JsonMap planBody(const config::deployInput& in, std::string filesJSON) {
  base::JsonMap body;
  // The list goes in as finished text and is not parsed into a Json value first.
  body.text["files"] = std::move(filesJSON);
  body["live"] = in.Live;
  body["create"] = in.Create;
  if (!in.Settings.empty()) {
    auto s = base::parseJSON(in.Settings);
    body["settings"] = s ? *s : base::Json();
    body["settingsSource"] = in.SettingsSource;
  }
  // An empty AccessSource marks a rule from the command line or the environment; prepare fills it
  // in for a rule from a file. Such a rule reaches the plan only as "accessForNewSite" below.
  if (!in.Access.empty() && !config::policyName(in.Access).second && in.AccessSource.empty()) {
    body["access"] = accessBody(in.Access, in.Emails, in.Domains);
  }
  if (!in.NewAccess.empty() && !config::policyName(in.NewAccess).second) {
    body["accessForNewSite"] = accessBody(in.NewAccess, in.Emails, in.Domains);
  }
  return body;
}

Result<planResp> planCall(api::API& api, const config::deployInput& in,
                          const std::vector<sitepack::File>& files,
                          const std::function<void()>& asking) {
  // The file list is written while the credentials are checked.
  std::future<std::string> list =
      std::async(std::launch::async, [&files] { return sitepack::listJSON(files); });
  // Returning here still waits for the list: the future of std::async blocks when destroyed, so
  // the task never outlives `files`.
  if (Error e = preflight(api, in.Site); !e.ok()) return fail(e);
  base::JsonMap body = planBody(in, list.get());
  if (asking) asking();
  planResp p;
  base::Json answer;
  Error e = api.JSON("POST", api::planDeployPath(in.Site), &body, &answer);
  // The decoder takes text, so `raw` holds the answer encoded anew, not the bytes received.
  if (e.ok()) e = decodePlan(base::encodeJSON(answer), p);
  if (!e.ok()) {
    if (const HttpError* h = e.findHTTP(); h != nullptr && h->code == 404) {
      return fail(siteNotFound(e, in.Site));
    }
    return fail(e);
  }
  return p;
}

bool planUnsupported(api::API& api, const Error& err, const config::deployInput& in) {
  const HttpError* h = err.findHTTP();
  if (h == nullptr) return false;
  if (h->code == 405 || h->code == 501) return true;
  if (h->code != 404) return false;
  // A 404 may mean a missing site or a missing plan call; asking for the site itself tells them
  // apart.
  Error e = api.JSON("GET", api::sitePath(in.Site), nullptr, nullptr);
  if (e.ok()) return true;
  if (const HttpError* g = e.findHTTP(); g != nullptr && g->code == 404) return in.Create;
  return false;
}

std::vector<std::string> risks(const planResp& p) {
  std::vector<std::string> out;
  if (p.AccessAfter.Mode == api::kModePublic && p.AccessBefore.Mode != api::kModePublic) {
    out.emplace_back("the site becomes public");
  }
  // With nothing live, no file can be removed and no bytes replaced.
  if (p.LiveDeployID.empty()) return out;
  int64_t removed = p.Files.RemovedCount;
  // 2 files after the deploy, 1 added and 3 removed give 2 + 3 - 1 = 4 before it.
  int64_t before = p.FileCount + removed - p.Files.AddedCount;
  if (removed > 20 || (before > 0 && 2 * removed > before)) {
    out.push_back(fmt::format("{} of {} files are removed", removed, before));
  }
  // Whole-number form of "more than 80%". The 1 MiB floor also keeps the division below from
  // dividing by zero.
  if (p.TotalBytes >= 1048576 && 5 * p.UploadBytes > 4 * p.TotalBytes) {
    out.push_back(
        fmt::format("{}% of the site's bytes change", p.UploadBytes * 100 / p.TotalBytes));
  }
  return out;
}

}  // namespace quillo::deploy
