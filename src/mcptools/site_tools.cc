/*
 * Carries out the site tools as short chains of requests whose replies are turned into result
 * records. Names and other arguments are checked before the first request, so a refused call
 * leaves the service untouched. The reads fail as soon as one of their requests fails. setAccess
 * and rollback write first and then read the site back, but they treat a failed read differently:
 * setAccess returns the error, while rollback still reports success.
 */
#include "mcptools/site_tools.h"

#include <fmt/format.h>

#include "api/mounts.h"
#include "api/paths.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/urlesc.h"
#include "mcptools/shared.h"

namespace quillo::mcptools {
namespace {

// How many deploys site_status looks through for the live one.
constexpr int64_t kStatusDeploys = 50;

mountInfo mountOut(const api::Mount& m) {
  return mountInfo{m.Prefix, m.SiteName, m.URL, modeName(m.Access.Mode)};
}

}  // namespace

Result<listSitesOut> listSites(api::API& api) {
  api::ListSitesResponse list;
  if (Error e = api::call(api, "GET", std::string(api::kSitesPath), nullptr, list); !e.ok()) {
    return fail(e);
  }
  listSitesOut out;
  // The sites keep the order of the reply, and an empty reply gives an empty list, not an error.
  for (const api::Site& s : list.Sites) {
    out.sites.push_back(SiteSummary{s.Name, s.URL, s.LiveDeployID, modeName(s.Access.Mode)});
  }
  return out;
}

Result<siteStatusOut> siteStatus(api::API& api, const siteArg& a) {
  auto site = getSite(api, a.site);
  if (!site) return fail(site.error());
  siteStatusOut out;
  out.name = site->Name;
  out.url = site->URL;
  // A view into the site's own string, so the prefix can be cut without a copy; toLower then makes
  // the string that is kept.
  std::string_view serving = site->Serving;
  if (base::hasPrefix(serving, "SERVING_")) serving.remove_prefix(8);
  out.serving = base::toLower(serving);
  out.blockedReason = site->BlockedReason;
  out.access = accessOf(*site);
  if (site->Mounted) {
    out.mountedIn = site->Mounted->ShellName + " at /" + site->Mounted->Prefix + "/";
    out.mountedUrl = site->Mounted->URL;
  }
  // Without a live deploy the second request is skipped and out.live stays unset.
  if (!site->LiveDeployID.empty()) {
    auto list = deploys(api, a.site, kStatusDeploys);
    if (!list) return fail(list.error());
    for (const api::Deploy& d : list->Deploys) {
      // The ID to match comes from the same reply as the deploys, and info() gets it too, so the
      // entry found is marked live.
      if (d.DeployID == list->LiveDeployID) {
        out.live = info(d, list->LiveDeployID);
        break;
      }
    }
    // The live deploy can be older than the 50 looked through. The site record still gives its ID,
    // so that is reported alone instead of leaving the site looking as if nothing were live.
    if (!out.live) {
      DeployInfo live;
      live.deployId = site->LiveDeployID;
      live.live = true;
      out.live = live;
    }
  }
  return out;
}

Result<listDeploysOut> listDeploys(api::API& api, const listDeploysArgs& a) {
  if (Error e = checkName(a.site); !e.ok()) return fail(e);
  // Puts the limit between 1 and 200, with 20 standing in for zero or less: -5 gives 20, 7 stays 7
  // and 500 gives 200.
  int64_t limit = a.limit <= 0 ? 20 : std::min<int64_t>(a.limit, 200);
  auto list = deploys(api, a.site, limit);
  if (!list) return fail(list.error());
  listDeploysOut out;
  out.liveDeployId = list->LiveDeployID;
  for (const api::Deploy& d : list->Deploys) out.deploys.push_back(info(d, list->LiveDeployID));
  return out;
}

Result<accessOut> getAccess(api::API& api, const siteArg& a) {
  auto site = getSite(api, a.site);
  if (!site) return fail(site.error());
  return accessOut{site->Name, accessOf(*site)};
}

Result<accessOut> setAccess(api::API& api, const setAccessArgs& a) {
  if (Error e = checkName(a.site); !e.ok()) return fail(e);
  auto mode = apiMode(a.mode);
  if (!mode) return fail(mode.error());
  // Emails is filled only for MODE_EMAILS, so any other mode sends an empty list even when the
  // caller gave addresses. Domains is never set here, and WithDomains::no keeps it out of the
  // body.
  api::AccessRule rule;
  rule.Mode = *mode;
  if (rule.Mode == api::kModeEmails) {
    for (const std::string& e : a.emails) {
      std::string addr = base::toLower(base::trimSpace(e));
      if (!addr.empty()) rule.Emails.push_back(std::move(addr));
    }
    // Tested after the clean-up, so a list holding only blanks is refused like an empty one,
    // before the PUT is sent.
    if (rule.Emails.empty()) {
      return fail(Error::other("mode emails needs at least one address in emails"));
    }
  }
  // The whole rule is replaced: the body carries the mode and the full address list.
  base::JsonMap body{{"access", api::toJSON(rule, api::WithDomains::no)}};
  if (Error e = api.JSON("PUT", api::sitePath(a.site, "access"), &body, nullptr); !e.ok()) {
    return fail(e);
  }
  // The answer is what the service now holds, not an echo of the arguments. An error from this
  // read comes after the PUT has succeeded, so it does not mean the rule was refused.
  return getAccess(api, siteArg{a.site});
}

Result<rollbackOut> rollback(api::API& api, const rollbackArgs& a) {
  if (Error e = checkName(a.site); !e.ok()) return fail(e);
  if (a.deployId.empty()) {
    return fail(Error::other("deployId is required: take one from list_deploys"));
  }
  // Left empty on purpose: the POST carries an empty JSON object, not a missing body.
  base::JsonMap body;
  if (Error e = api.JSON("POST", api::deployPath(a.site, a.deployId, "activate"), &body, nullptr);
      !e.ok()) {
    if (hasStatus(e, 404)) {
      return fail(
          Error::wrap(fmt::format("site {} has no deploy {} (list_deploys shows its deploys)",
                                  base::quote(a.site), base::quote(a.deployId)),
                      e));
    }
    return fail(e);
  }
  // The change is made; a failed read afterwards only leaves the address unknown.
  auto site = getSite(api, a.site);
  // The name and deploy ID are taken from the arguments, as the activation has already succeeded
  // with them.
  if (!site) return rollbackOut{a.site, a.deployId, ""};
  return rollbackOut{site->Name, site->LiveDeployID, site->URL};
}

Result<listMountsOut> listMounts(api::API& api, const siteArg& a) {
  if (Error e = checkName(a.site); !e.ok()) return fail(e);
  api::ListMountsResponse list;
  if (Error e = api::call(api, "GET", api::sitePath(a.site, "mounts"), nullptr, list); !e.ok()) {
    return fail(e);
  }
  listMountsOut out;
  for (const api::Mount& m : list.Mounts) out.mounts.push_back(mountOut(m));
  out.limit = list.Limit;
  return out;
}

Result<mountInfo> addMount(api::API& api, const addMountArgs& a) {
  // Both names are checked before the POST, the shell first, so its error is the one reported when
  // both are bad.
  if (Error e = checkName(a.shell); !e.ok()) return fail(e);
  if (Error e = checkName(a.mounted_site); !e.ok()) return fail(e);
  // The prefix goes as given: the service checks it.
  base::JsonMap body = api::toBody(api::AddMountRequest{a.prefix, a.mounted_site});
  api::AddMountResponse added;
  if (Error e = api::call(api, "POST", api::sitePath(a.shell, "mounts"), &body, added); !e.ok()) {
    return fail(e);
  }
  // Built from the mount in the service's reply, so the prefix shown may differ from the one the
  // caller typed.
  return mountOut(added.Mount);
}

Result<removed> removeMount(api::API& api, const removeMountArgs& a) {
  if (Error e = checkName(a.shell); !e.ok()) return fail(e);
  // Only this view is trimmed. a.prefix keeps the caller's spelling for the error message, and
  // slashes inside the prefix stay.
  std::string_view prefix = a.prefix;
  while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  // Nothing left would address the mount list itself.
  if (prefix.empty()) {
    return fail(Error::other(
        fmt::format("bad prefix {}: name the mount's path, like /app1", base::quote(a.prefix))));
  }
  std::string path = api::sitePath(a.shell, "mounts") + "/" + base::pathEscape(prefix);
  if (Error e = api.JSON("DELETE", std::move(path), nullptr, nullptr); !e.ok()) return fail(e);
  // The same form for every accepted spelling: "//app1" is reported as "/app1/".
  return removed{"/" + std::string(prefix) + "/"};
}

}  // namespace quillo::mcptools
