// The sign-in server's endpoints under the realm: the discovery document and the token
// endpoint. The token endpoint dispatches on grant_type through a table, so each grant is one
// function.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>

#include "base/urlesc.h"
#include "emulator/core/auth.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/routes/routes.h"
#include "emulator/signin/oidc_flows.h"

namespace quillo::emulator {

namespace {

constexpr int64_t kRefreshTtl = 2592000;  // 30 days

using Form = FormFields;

// Trades a refresh token for a new access token and a new refresh token. The status is not set on
// success, so httplib answers with its default of 200.
void refreshGrant(Server& s, const Form& form, httplib::Response& res) {
  std::string token = formField(form, "refresh_token");
  if (token.empty()) {
    oauthError(res, 400, "invalid_request", "Missing parameter: refresh_token");
    return;
  }
  // One clock reading serves both the check of the old token and the lifetime of the new one.
  int64_t now = Server::now();
  auto owner = refreshOwner(s.store(), token, now);
  std::optional<User> user;
  // The owner is read only when one was found. An inactive token and a user who no longer exists
  // both leave user empty and get the same answer.
  if (owner) user = userByID(s.store(), *owner);
  if (!user) {
    oauthError(res, 400, "invalid_grant", "Token is not active");
    return;
  }
  // Issued before the access token, so a store failure ends the request without handing out either
  // token.
  auto refresh = issueRefresh(s.store(), user->id, kRefreshTtl, now);
  if (!refresh) {
    oauthError(res, 500, "server_error", refresh.error().text());
    return;
  }
  int64_t ttl = s.config().accessTtl;
  nlohmann::ordered_json body = {{"access_token", issueAccessToken(s, *user, ttl)},
                                 {"expires_in", ttl},
                                 {"refresh_expires_in", kRefreshTtl},
                                 {"refresh_token", *refresh},
                                 {"token_type", "Bearer"},
                                 {"scope", "openid email profile"}};
  res.set_content(body.dump(), "application/json");
}

using Grant = std::function<void(Server&, const Form&, httplib::Response&)>;

// The table is built on the first call, which C++ makes thread-safe, and is const afterwards, so
// request threads can read it without a lock.
const std::map<std::string, Grant>& grants() {
  static const std::map<std::string, Grant> table = {
      {"refresh_token", refreshGrant},
      {"authorization_code", authorizationCodeGrant},
      {"urn:ietf:params:oauth:grant-type:device_code", deviceCodeGrant},
  };
  return table;
}

// Does the checks the grants share. The grant functions do not look at the content type or
// client_id themselves, so they must be reached through here.
void tokenEndpoint(Server& s, const httplib::Request& req, httplib::Response& res) {
  if (!req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    oauthError(res, 400, "invalid_request", "Expected a form body");
    return;
  }
  Form form = base::parseQuery(req.body);
  std::string client = formField(form, "client_id");
  if (client.empty()) {
    oauthError(res, 400, "invalid_client", "Missing parameter: client_id");
    return;
  }
  if (client != "quillo-cli") {
    oauthError(res, 400, "unauthorized_client", "Invalid client or Invalid client credentials");
    return;
  }
  std::string grant = formField(form, "grant_type");
  if (grant.empty()) {
    oauthError(res, 400, "invalid_request", "Missing form parameter: grant_type");
    return;
  }
  // Looked up with find because the table is const and an unknown grant must be answered as an
  // error.
  auto it = grants().find(grant);
  if (it == grants().end()) {
    oauthError(res, 400, "unsupported_grant_type", "Unsupported grant_type");
    return;
  }
  it->second(s, form, res);
}

}  // namespace

void registerSignin(Server& s) {
  std::string realm = kRealm;
  s.post(realm + "/protocol/openid-connect/token",
         [&s](const auto& req, auto& res) { tokenEndpoint(s, req, res); });
  // The pattern is a regular expression, so the dot of ".well-known" is escaped to match only a
  // dot.
  s.get(realm + "/\\.well-known/openid-configuration", [&s](const httplib::Request&,
                                                            httplib::Response& res) {
    // The addresses are put together per request, since the realm's address is complete only once
    // the server is bound to its port. The list of grant types below repeats the keys of grants(),
    // so a new grant has to be added in both places.
    std::string r = s.realm(), oidc = r + "/protocol/openid-connect";
    nlohmann::ordered_json body = {
        {"issuer", r},
        {"authorization_endpoint", oidc + "/auth"},
        {"token_endpoint", oidc + "/token"},
        {"device_authorization_endpoint", oidc + "/auth/device"},
        {"userinfo_endpoint", oidc + "/userinfo"},
        {"grant_types_supported",
         {"authorization_code", "refresh_token", "urn:ietf:params:oauth:grant-type:device_code"}},
        {"response_types_supported", {"code"}},
        {"code_challenge_methods_supported", {"S256"}},
        {"token_endpoint_auth_methods_supported", {"none"}},
        {"scopes_supported", {"openid", "email", "profile"}},
    };
    res.set_content(body.dump(), "application/json");
  });
}

}  // namespace quillo::emulator
