// The control surface's part for access (registered only with --control, like the rest of
// /_control): a tenant's access policies, sites that ignore config files, and a look at stored
// sign-in images and at any site whatever its tenant.
//
//   POST /_control/policies {"tenantId", "replace"?, "policies": [{"name", "isDefault"?, "rule"?,
//        "requests"?, "pendingRequests"?}]} -> {"policies": [...]} (the tenant's whole list)
//   POST /_control/access/ignore-config {"site", "ignore"?} -> {"ignoreConfigFiles"}
//   GET  /_control/sign-in-images/<sha256> -> {"sha256", "type", "size", "siteName", "kind"}
//   GET  /_control/access/sites/<name> -> {"site"} as the API shows it
#include <nlohmann/json.hpp>

#include "emulator/control/control.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/access.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {
namespace {

void policies(Server& s, const nlohmann::json& body, httplib::Response& res) {
  const std::string tenant = controlText(body, "tenantId");
  if (tenant.empty()) return controlRefuse(res, 400, "\"tenantId\" is required");
  if (body.value("replace", false)) {
    // Mark the tenant as seeded and empty it.
    policiesOf(s.store(), tenant);
    if (Error e = removePolicies(s.store(), tenant); !e.ok()) {
      return controlRefuse(res, 500, e.text());
    }
  }
  if (body.contains("policies") && body["policies"].is_array()) {
    for (const auto& pj : body["policies"]) {
      AccessPolicy pol;
      pol.tenantID = tenant;
      pol.name = controlText(pj, "name");
      if (pol.name.empty()) return controlRefuse(res, 400, "each policy needs a \"name\"");
      pol.isDefault = pj.value("isDefault", false);
      if (pj.contains("rule")) {
        std::string why;
        auto rule = accessFromJSON(pj["rule"], why);
        if (!rule) return controlRefuse(res, 400, why);
        pol.rule = *rule;
      }
      if (pj.contains("requests") && pj["requests"].is_object()) pol.requests = pj["requests"];
      pol.pendingRequests = pj.value("pendingRequests", 0);
      auto made = addPolicy(s.store(), pol, false);
      if (!made) return controlRefuse(res, 500, made.error().text());
    }
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& pol : policiesOf(s.store(), tenant)) list.push_back(policyJSON(s.store(), pol));
  answer(res, {{"policies", list}});
}

void ignoreConfig(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto site = siteByName(s.store(), controlText(body, "site"));
  if (!site) return controlRefuse(res, 404, "no such site");
  bool ignore = body.value("ignore", true);
  if (Error e = setIgnoresConfigFiles(s.store(), *site, ignore); !e.ok()) {
    return controlRefuse(res, 500, e.text());
  }
  answer(res, {{"ignoreConfigFiles", ignore}});
}

void image(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto img = imageBySha(s.store(), req.matches[1]);
  if (!img) return controlRefuse(res, 404, "no such image");
  answer(res, {{"sha256", img->sha256},
               {"type", img->type},
               {"size", img->size},
               {"siteName", img->siteName},
               {"kind", img->kind}});
}

void anySite(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto site = siteByName(s.store(), req.matches[1]);
  if (!site) return controlRefuse(res, 404, "no such site");
  answer(res, {{"site", siteJSON(s.store(), *site, s.base())}});
}

}  // namespace

void registerAccessControl(Server& s) {
  controlRoute(s, "/_control/policies", policies);
  controlRoute(s, "/_control/access/ignore-config", ignoreConfig);
  s.get("/_control/sign-in-images/([0-9a-f]+)",
        [&s](const auto& req, auto& res) { image(s, req, res); });
  s.get("/_control/access/sites/([^/]+)",
        [&s](const auto& req, auto& res) { anySite(s, req, res); });
}

}  // namespace quillo::emulator
