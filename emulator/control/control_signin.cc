// The control surface's part for the sign-in server (registered only with --control, like the
// rest of /_control): who the browser pages sign in, whether they refuse, the device flow's
// timings, and confirming a pending sign-in without a browser.
//
//   POST /_control/signin {"email"?, "deny"?, "deviceInterval"?, "deviceExpiresIn"?}
//        -> {"email", "deny"}
//   POST /_control/signin/confirm {"email", "deny"?, "authorizeUrl" or "userCode"?}
//        -> {"location"} for an authorization address, {"confirmed": N} otherwise (every pending
//        device sign-in when no user code is given)
//   GET  /_control/signin/pending -> {"userCodes": [...]}
#include <nlohmann/json.hpp>

#include "base/urlesc.h"
#include "emulator/control/control.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/routes/routes.h"
#include "emulator/signin/oidc_flows.h"

namespace quillo::emulator {
namespace {

void settings(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto put = [&](const std::string& name, const std::string& value) {
    setSigninSetting(s.store(), name, value);
  };
  if (body.contains("email") && body["email"].is_string()) put("browser_user", body["email"]);
  if (body.contains("deny") && body["deny"].is_boolean()) {
    put("browser_deny", body["deny"] ? "1" : "0");
  }
  if (body.contains("deviceInterval") && body["deviceInterval"].is_number_integer()) {
    put("device_interval", std::to_string(body["deviceInterval"].get<int64_t>()));
  }
  if (body.contains("deviceExpiresIn") && body["deviceExpiresIn"].is_number_integer()) {
    put("device_expires_in", std::to_string(body["deviceExpiresIn"].get<int64_t>()));
  }
  answer(res, {{"email", signinSetting(s.store(), "browser_user", kDefaultBrowserUser)},
               {"deny", signinSetting(s.store(), "browser_deny", "0") == "1"}});
}

void confirm(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto user = userByEmail(s.store(), body.value("email", ""));
  if (!user) return controlRefuse(res, 404, "no such user");
  bool deny = body.value("deny", false);
  if (body.contains("authorizeUrl")) {
    std::string url = body.value("authorizeUrl", "");
    size_t q = url.find('?');
    FormFields fields;
    if (q != std::string::npos) fields = base::parseQuery(std::string_view(url).substr(q + 1));
    AuthorizeOutcome out = authorize(s, fields, user);
    if (out.location.empty()) {
      return controlRefuse(res, 400, "the authorization request was refused");
    }
    answer(res, {{"location", out.location}});
    return;
  }
  std::vector<std::string> codes;
  if (std::string code = body.value("userCode", ""); !code.empty()) {
    codes.push_back(code);
  } else {
    codes = pendingUserCodes(s.store());
  }
  int confirmed = 0;
  for (const auto& c : codes) confirmed += confirmDevice(s, c, *user, deny) ? 1 : 0;
  if (confirmed == 0) return controlRefuse(res, 404, "no pending sign-in");
  answer(res, {{"confirmed", confirmed}});
}

}  // namespace

void registerSigninControl(Server& s) {
  controlRoute(s, "/_control/signin", settings);
  controlRoute(s, "/_control/signin/confirm", confirm);
  s.get("/_control/signin/pending", [&s](const httplib::Request&, httplib::Response& res) {
    answer(res, {{"userCodes", pendingUserCodes(s.store())}});
  });
}

}  // namespace quillo::emulator
