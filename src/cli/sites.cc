// The small site commands of the entry: list, create, and make a deploy live.
#include <ostream>

#include "api/paths.h"
#include "api/sites.h"
#include "base/printable.h"
#include "cli/cli.h"
#include "config/checks.h"

namespace quillo::cli {

Error cli::sitesLs() {
  api::ListSitesResponse resp;
  if (Error e = json("GET", std::string(api::kSitesPath), nullptr, into(resp)); !e.ok()) return e;
  // One line per site, with tabs between the fields; an empty list prints nothing and still
  // succeeds.
  for (const auto& s : resp.Sites) {
    *out << base::terminalSafe(s.Name) << '\t' << base::terminalSafe(s.URL) << '\t'
         << base::terminalSafe(s.LiveDeployID) << '\n';
  }
  out->flush();
  return Error();
}

Error cli::sitesCreate(const std::string& name) {
  // Checked before the request is built, so a refused name never reaches the service.
  if (Error e = config::checkNewName(name); !e.ok()) return e;
  base::JsonMap body = api::toBody(api::CreateSiteRequest{name, std::nullopt, std::nullopt});
  api::CreateSiteResponse resp;
  if (Error e = json("POST", std::string(api::kSitesPath), &body, into(resp)); !e.ok()) return e;
  *out << base::terminalSafe(resp.Site.Name) << ' ' << base::terminalSafe(resp.Site.URL) << '\n';
  out->flush();
  return Error();
}

Error cli::activate(const std::string& site, const std::string& deployID) {
  // Empty, yet needed: json adds "tenantId" to a POST only when it is given a body, so a null body
  // here would lose the tenant. The null decoder means that the content of a 2xx answer is
  // ignored.
  base::JsonMap body;
  return json("POST", api::deployPath(site, deployID, "activate"), &body, nullptr);
}

}  // namespace quillo::cli
