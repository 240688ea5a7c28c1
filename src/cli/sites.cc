// The small site commands of the entry: list, create, and make a deploy live.
#include <ostream>

#include "base/urlesc.h"
#include "cli/cli.h"
#include "config/checks.h"

namespace quillo::cli {
namespace {

struct siteRow {
  std::string Name, Url, LiveDeployID;
};
void decode(base::JsonReader& r, siteRow& s) {
  r.text("name", s.Name);
  r.text("url", s.Url);
  r.text("liveDeployId", s.LiveDeployID);
}
struct listSitesResp {
  std::vector<siteRow> Sites;
};
void decode(base::JsonReader& r, listSitesResp& l) { r.records("sites", l.Sites); }
struct createSiteResp {
  siteRow Site;
};
void decode(base::JsonReader& r, createSiteResp& c) { r.record("site", c.Site); }

}  // namespace

Error cli::sitesLs() {
  listSitesResp resp;
  if (Error e = json("GET", "/v1/quillo/sites", nullptr, into(resp)); !e.ok()) return e;
  for (const auto& s : resp.Sites) *out << s.Name << '\t' << s.Url << '\t' << s.LiveDeployID << '\n';
  out->flush();
  return Error();
}

Error cli::sitesCreate(const std::string& name) {
  if (Error e = config::checkNewName(name); !e.ok()) return e;
  base::JsonMap body{{"name", name}};
  createSiteResp resp;
  if (Error e = json("POST", "/v1/quillo/sites", &body, into(resp)); !e.ok()) return e;
  *out << resp.Site.Name << ' ' << resp.Site.Url << '\n';
  out->flush();
  return Error();
}

Error cli::activate(const std::string& site, const std::string& deployID) {
  base::JsonMap body;
  return json("POST",
              "/v1/quillo/sites/" + base::pathEscape(site) + "/deploys/" +
                  base::pathEscape(deployID) + ":activate",
              &body, nullptr);
}

}  // namespace quillo::cli
