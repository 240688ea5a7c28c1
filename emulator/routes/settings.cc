// UpdateSettings: saves a site's serving settings after checking them with the client's rules.
#include <nlohmann/json.hpp>

#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/site_settings.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {
namespace {

void updateSettings(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return;
  auto& body = call->body;
  const std::string& tenant = call->tenant;
  std::string name = req.matches[1];
  auto site = requireSite(s, tenant, name, res);
  if (!site) return;
  auto it = body->find("settings");
  // A body without settings hands a JSON null to the checker, which decides what that means; there
  // is no separate refusal for a missing key.
  auto wire = checkedSettings(it == body->end() ? nlohmann::json() : *it);
  if (!wire) {
    refuse(res, 400, "QLX-SETTINGS-INVALID", wire.error().text());
    return;
  }
  // What is stored is the value the checker returned, not the JSON the caller sent.
  if (Error e = saveSettings(s.store(), site->id, *wire); !e.ok()) {
    refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
    return;
  }
  // The record in hand was read before the save, so the site is fetched again for the answer. The
  // lookup goes by name, which is why the name from the address was kept.
  site = siteByName(s.store(), name);
  answer(res, nlohmann::ordered_json{{"site", siteJSON(s.store(), *site, s.base())}});
}

}  // namespace

void registerSettings(Server& s) {
  s.put("/v1/quillo/sites/([^/]+)/settings",
        [&s](const auto& req, auto& res) { updateSettings(s, req, res); });
}

}  // namespace quillo::emulator
