// The control surface's part for deploys (registered only with --control, like the rest of
// /_control): a tenant's plan and storage limit, a mount of one site in another, and the state
// of a deploy (to let one expire or fail).
//
//   POST /_control/storage {"email" or "tenant" (slug), "limit"?, "plan"?} -> {"tenantId"}
//   POST /_control/mounts {"shell", "prefix", "site"} -> {}
//   POST /_control/deploy-state {"deployId", "state": "ready" | "uploading" | "failed"} -> {}
//   POST /_control/objects/presign {"deployId", "count"?, "ttl"?} -> {"urls": [...]}; a negative
//        ttl gives addresses that have already expired
#include <nlohmann/json.hpp>

#include "emulator/control/control.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/records/deploys.h"
#include "emulator/records/mounts.h"
#include "emulator/records/objects.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace {

void bad(httplib::Response& res, int status, const std::string& why) {
  controlRefuse(res, status, why);
}

std::string text(const nlohmann::json& j, const char* key) {
  return controlText(j, key);
}

void storage(Server& s, const nlohmann::json& body, httplib::Response& res) {
  std::string tenant;
  if (std::string slug = text(body, "tenant"); !slug.empty()) {
    auto t = tenantBySlug(s.store(), slug);
    if (!t) return bad(res, 404, "no such tenant: " + slug);
    tenant = t->id;
  } else if (auto u = userByEmail(s.store(), text(body, "email"))) {
    tenant = u->personalTenant;
  } else {
    return bad(res, 400, "give the \"email\" of a user or a \"tenant\" slug");
  }
  Quota q = quotaOf(s.store(), tenant);
  if (body.contains("limit")) q.storageLimit = body["limit"].get<int64_t>();
  if (body.contains("plan")) q.plan = body["plan"].get<std::string>();
  if (Error e = setQuota(s.store(), tenant, q); !e.ok()) return bad(res, 500, e.text());
  answer(res, {{"tenantId", tenant}});
}

void mounts(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto shell = siteByName(s.store(), text(body, "shell"));
  auto site = siteByName(s.store(), text(body, "site"));
  if (!shell || !site) return bad(res, 404, "no such site");
  std::string prefix = mountPrefix(text(body, "prefix"));
  if (prefix.empty()) return bad(res, 400, "\"prefix\" is one path segment of 1 to 42 characters");
  if (shell->id == site->id) return bad(res, 400, "a site can't be mounted in itself");
  if (Error e = addMount(s.store(), Mount{shell->id, prefix, site->id, Server::now()}); !e.ok()) {
    return bad(res, 409, e.text());
  }
  answer(res, nlohmann::json::object());
}

void deployState(Server& s, const nlohmann::json& body, httplib::Response& res) {
  static const std::map<std::string, std::string> kStates = {
      {"ready", "STATE_READY"}, {"uploading", "STATE_UPLOADING"}, {"failed", "STATE_FAILED"}};
  auto it = kStates.find(text(body, "state"));
  if (it == kStates.end()) return bad(res, 400, "\"state\" is ready, uploading or failed");
  if (Error e = setDeployState(s.store(), text(body, "deployId"), it->second); !e.ok()) {
    return bad(res, 404, e.text());
  }
  answer(res, nlohmann::json::object());
}

void presign(Server& s, const nlohmann::json& body, httplib::Response& res) {
  if (!body.contains("deployId") || !body["deployId"].is_string()) {
    return bad(res, 400, "\"deployId\" is required");
  }
  int count = body.value("count", 1);
  int64_t ttl = body.value("ttl", int64_t{3600});
  answer(res, {{"urls", presignUploads(s, body["deployId"].get<std::string>(), count, ttl)}});
}

}  // namespace

void registerDeployControl(Server& s) {
  controlRoute(s, "/_control/storage", storage);
  controlRoute(s, "/_control/mounts", mounts);
  controlRoute(s, "/_control/deploy-state", deployState);
  controlRoute(s, "/_control/objects/presign", presign);
}

}  // namespace quillo::emulator
