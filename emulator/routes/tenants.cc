// GET /v1/me/tenants: the caller's personal space and organizations.
#include <nlohmann/json.hpp>

#include "emulator/core/auth.h"
#include "emulator/core/server.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

void registerTenants(Server& s) {
  s.get("/v1/me/tenants", [&s](const httplib::Request& req, httplib::Response& res) {
    auto p = authenticate(s, req, res);
    if (!p) return;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Membership& m : tenantsOf(s.store(), p->user.id)) {
      // A service-account key sees only the tenant it is bound to.
      if (p->boundTenant && *p->boundTenant != m.tenant.id) continue;
      nlohmann::ordered_json t = {{"tenantId", m.tenant.id},
                                  {"slug", m.tenant.slug},
                                  {"type", m.tenant.type},
                                  {"name", m.tenant.name}};
      list.push_back({{"tenant", t}, {"role", m.role}});
    }
    nlohmann::ordered_json body = {{"tenants", list}};
    res.set_content(body.dump(), "application/json");
  });
}

}  // namespace quillo::emulator
