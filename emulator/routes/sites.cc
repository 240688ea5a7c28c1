// The sites operations: list, create, get, and making a deploy live.
#include <nlohmann/json.hpp>

#include "emulator/core/auth.h"
#include "emulator/core/crypto.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/site_settings.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"
#include "emulator/serve/site_addresses.h"

namespace quillo::emulator {

namespace {

void listSites(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  const std::string& tenant = call->tenant;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Site& site : sitesOf(s.store(), tenant))
    list.push_back(siteJSON(s.store(), site, s.base()));
  // The braces stand in for a site's name, so a client can fill in the template to get the address
  // of any site.
  answer(res, {{"sites", list}, {"urlTemplate", siteURL(s.base(), "{name}")}});
}

void createSiteRoute(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return;
  auto& body = call->body;
  const std::string& tenant = call->tenant;
  // This body is not const, so operator[] adds a null for a missing key instead of failing. A
  // missing name and one that isn't text therefore both reach the name check as empty text.
  const auto& nameJ = (*body)["name"];
  std::string name = nameJ.is_string() ? nameJ.get<std::string>() : "";
  if (!validSiteName(name)) {
    refuse(res, 400, "QLX-SITE-NAME", kNameRule);
    return;
  }
  Site site;
  site.name = name;
  site.tenantID = tenant;
  // An explicit null is treated like an absent key: the site keeps the access rule that a new Site
  // starts with.
  if (body->contains("access") && !(*body)["access"].is_null()) {
    std::string why;
    // The parser puts its reason in why, which becomes part of the refusal, so the text must read
    // well in the middle of a sentence.
    auto a = accessFromJSON((*body)["access"], why);
    if (!a) {
      refuse(res, 400, "QLX-ACCESS-INVALID", "The access rule is not valid: " + why + ".");
      return;
    }
    site.access = *a;
  }
  if (body->contains("policyId")) {
    const auto& pol = (*body)["policyId"];
    std::string id = pol.is_string() ? pol.get<std::string>() : "";
    // Only text that isn't empty has to be a UUID. Null, a number or empty text all leave the
    // policy ID empty, and the site is created all the same.
    if (!id.empty() && !isUUID(id)) {
      refuse(res, 400, "QLX-POLICY-INVALID",
             "The policy ID " + quote(id) + " is not a valid UUID.");
      return;
    }
    site.policyID = id;
  }
  // Set by createSite to tell a name clash from other failures: the first is the caller's to solve
  // and answers 409, the rest answer 500.
  bool taken = false;
  auto made = createSite(s.store(), site, taken);
  if (!made) {
    if (taken) {
      refuse(res, 409, "QLX-NAME-TAKEN", "The name " + quote(name) + " is taken by another site.");
    } else {
      refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
    }
    return;
  }
  // Shows the site that createSite returned, not the local one that was passed in.
  answer(res, {{"site", siteJSON(s.store(), *made, s.base())}});
}

void getSite(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  const std::string& tenant = call->tenant;
  auto site = requireSite(s, tenant, req.matches[1], res);
  if (!site) return;
  nlohmann::ordered_json out = {{"site", siteJSON(s.store(), *site, s.base())}};
  // Adds to the answer in place, so it must come after the site is put in; the two fixed values
  // below are the same for every caller.
  addLiveSettings(s.store(), *site, out);
  out["canRemoveBadge"] = false;
  out["role"] = "SITE_ROLE_OWNER";
  answer(res, out);
}

void activate(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return;
  const std::string& tenant = call->tenant;
  auto site = requireSite(s, tenant, req.matches[1], res);
  if (!site) return;
  std::string deployID = req.matches[2];
  // The deploy is looked up together with the site's ID, and the refusal names both.
  auto d = deployOf(s.store(), site->id, deployID);
  if (!d) {
    refuse(
        res, 404, "QLX-DEPLOY-404",
        "The deploy " + quote(deployID) + " of the site " + quote(site->name) + " wasn't found.");
    return;
  }
  // Any state other than ready is refused before the store is touched, so the deploy that was live
  // stays live.
  if (d->state != "STATE_READY") {
    refuse(res, 409, "QLX-DEPLOY-NOT-READY",
           "The deploy " + quote(deployID) + " isn't ready, so it can't go live.");
    return;
  }
  if (Error e = setLiveDeploy(s.store(), site->id, d->id); !e.ok()) {
    refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
    return;
  }
  // Fetched again because the record in hand still has the live deploy from before the change.
  site = siteByName(s.store(), site->name);
  answer(res, {{"site", siteJSON(s.store(), *site, s.base())}});
}

}  // namespace

void registerSites(Server& s) {
  s.get("/v1/quillo/sites", [&s](const auto& req, auto& res) { listSites(s, req, res); });
  s.post("/v1/quillo/sites", [&s](const auto& req, auto& res) { createSiteRoute(s, req, res); });
  s.get("/v1/quillo/sites/([^/]+)", [&s](const auto& req, auto& res) { getSite(s, req, res); });
  // The whole path must match, so the ID is what stands before the closing :activate:
  // deploys/abc:activate gives abc.
  s.post("/v1/quillo/sites/([^/]+)/deploys/([^/]+):activate",
         [&s](const auto& req, auto& res) { activate(s, req, res); });
}

}  // namespace quillo::emulator
