// The control surface's part for site administration (registered only with --control):
//
//   POST /_control/domains {"domain", "status"?, "error"?, "age"?} -> {}
//        "status" (a STATUS_... name) and "error" fix where the domain stands, off the clock;
//        "age" (seconds) moves its start back, so the clock has advanced that much
//   POST /_control/archive {"site", "base64"} -> {}: the site's archive is these bytes from now
//        on, whatever its deploys hold; an empty "base64" goes back to the real archive
#include <nlohmann/json.hpp>

#include <filesystem>

#include "base/encoding.h"
#include "base/files.h"
#include "emulator/control/control.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/domains.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace {

void domains(Server& s, const nlohmann::json& body, httplib::Response& res) {
  std::string name = domainName(controlText(body, "domain"));
  if (name.empty()) return controlRefuse(res, 400, "\"domain\" is required");
  if (body.contains("status") || body.contains("error")) {
    std::string status = controlText(body, "status");
    if (status.empty()) status = "STATUS_ERROR";
    auto set = setDomainStatus(s.store(), name, status, controlText(body, "error"));
    if (!set || !*set) return controlRefuse(res, 404, "no such domain: " + name);
  }
  if (body.contains("age")) {
    auto aged = ageDomain(s.store(), name, body["age"].get<int64_t>());
    if (!aged || !*aged) return controlRefuse(res, 404, "no such domain: " + name);
  }
  answer(res, nlohmann::json::object());
}

void archive(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto site = siteByName(s.store(), controlText(body, "site"));
  if (!site) return controlRefuse(res, 404, "no such site");
  std::filesystem::path path = forcedArchivePath(s, site->id);
  std::string encoded = controlText(body, "base64");
  if (encoded.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return answer(res, nlohmann::json::object());
  }
  auto bytes = base::base64Decode(encoded);
  if (!bytes) return controlRefuse(res, 400, "\"base64\" is not base64");
  if (Error e = base::makeDirs(path.parent_path(), 0700); !e.ok()) {
    return controlRefuse(res, 500, e.text());
  }
  if (Error e = base::writeFileAtomic(path, *bytes, 0600); !e.ok()) {
    return controlRefuse(res, 500, e.text());
  }
  answer(res, nlohmann::json::object());
}

}  // namespace

void registerAdminControl(Server& s) {
  controlRoute(s, "/_control/domains", domains);
  controlRoute(s, "/_control/archive", archive);
}

}  // namespace quillo::emulator
