// The test control surface under /_control, registered only with --control. JSON in and out,
// no bearer token: it is a tool for tests on the loopback address.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "emulator/control/control.h"
#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/records/site_state.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace {

// Stands in when a tokens call gives no "refreshTtl". 2592000 is 30 × 86400, so thirty days in the
// seconds that "expires_in" is counted in.
constexpr int64_t kDefaultRefreshTtl = 2592000;

// Returns void, so a handler can refuse and leave in one statement: return bad(...).
void bad(httplib::Response& res, int status, const std::string& why) {
  controlRefuse(res, status, why);
}

std::string text(const nlohmann::json& j, const char* key) {
  return controlText(j, key);
}

void users(Server& s, const nlohmann::json& body, httplib::Response& res) {
  std::string email = text(body, "email");
  // An absent or non-text email arrives here as "" and fails the same test. The test asks only for
  // an "@" somewhere in the text.
  if (email.find('@') == std::string::npos) return bad(res, 400, "\"email\" is required");
  auto u = createUser(s.store(), email, text(body, "name"));
  if (!u) return bad(res, 409, u.error().text());
  answer(res, {{"userId", u->id}, {"tenantId", u->personalTenant}});
}

void orgs(Server& s, const nlohmann::json& body, httplib::Response& res) {
  std::string slug = text(body, "slug");
  if (slug.empty()) return bad(res, 400, "\"slug\" is required");
  std::vector<std::string> members;
  // A "members" value that is not an array is passed over, and the org is made with an empty
  // member list.
  if (body.contains("members") && body["members"].is_array()) {
    for (const auto& m : body["members"]) {
      // An entry that is not text becomes nullopt and gets the same 404 as an unknown email. Every
      // member is looked up before createOrg runs, so one bad entry means no org is created.
      auto u = m.is_string() ? userByEmail(s.store(), m.get<std::string>()) : std::nullopt;
      if (!u) return bad(res, 404, "no such user: " + m.dump());
      members.push_back(u->id);
    }
  }
  auto t = createOrg(s.store(), slug, text(body, "name"), members);
  if (!t) return bad(res, 409, t.error().text());
  answer(res, {{"tenantId", t->id}});
}

void tokens(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto u = userByEmail(s.store(), text(body, "email"));
  if (!u) return bad(res, 404, "no such user");
  // value() falls back only when the key is absent. A key of the wrong type, null included,
  // throws, and controlRoute turns that into a 400.
  int64_t accessTtl = body.value("accessTtl", s.config().accessTtl);
  int64_t refreshTtl = body.value("refreshTtl", kDefaultRefreshTtl);
  auto refresh = issueRefresh(s.store(), u->id, refreshTtl, Server::now());
  if (!refresh) return bad(res, 500, refresh.error().text());
  answer(res, {{"access_token", issueAccessToken(s, *u, accessTtl)},
               {"refresh_token", *refresh},
               {"expires_in", accessTtl},
               {"refresh_expires_in", refreshTtl},
               {"token_type", "Bearer"}});
}

void keys(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto u = userByEmail(s.store(), text(body, "email"));
  if (!u) return bad(res, 404, "no such user");
  std::string kind = body.value("kind", "personal");
  if (kind != "personal" && kind != "service") {
    return bad(res, 400, "\"kind\" is \"personal\" or \"service\"");
  }
  // The key goes to the user's personal tenant unless a slug names another one, for either kind of
  // key.
  std::string tenant = u->personalTenant;
  if (std::string slug = text(body, "tenant"); !slug.empty()) {
    auto t = tenantBySlug(s.store(), slug);
    if (!t) return bad(res, 404, "no such tenant: " + slug);
    tenant = t->id;
  }
  auto key =
      createKey(s.store(), u->id, kind == "service" ? KeyKind::service : KeyKind::personal, tenant);
  if (!key) return bad(res, 500, key.error().text());
  answer(res, {{"key", *key}});
}

void revoke(Server& s, const nlohmann::json& body, httplib::Response& res) {
  Result<int> n = 0;
  // The token wins when both are given, and the email is then not looked at. An email that matches
  // no user ends in the same 400 as a body with neither.
  if (std::string token = text(body, "refresh_token"); !token.empty()) {
    n = revokeRefresh(s.store(), token);
  } else if (auto u = userByEmail(s.store(), text(body, "email"))) {
    n = revokeAllRefresh(s.store(), u->id);
  } else {
    return bad(res, 400, "give \"refresh_token\" or the \"email\" of a user");
  }
  if (!n) return bad(res, 500, n.error().text());
  answer(res, {{"revoked", *n}});
}

// Adds a deploy record straight to the store with the state and sizes the test asks for; this
// handler takes no file content.
void deploys(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto site = siteByName(s.store(), text(body, "site"));
  if (!site) return bad(res, 404, "no such site");
  std::string state = body.value("state", "ready");
  static const std::map<std::string, std::string> kStates = {
      {"ready", "STATE_READY"}, {"uploading", "STATE_UPLOADING"}, {"failed", "STATE_FAILED"}};
  auto it = kStates.find(state);
  if (it == kStates.end()) return bad(res, 400, "\"state\" is ready, uploading or failed");
  Deploy d;
  d.siteID = site->id;
  d.state = it->second;
  // The int64_t{0} default also sets the type that is read. With a plain 0 the value would be read
  // as int, and a total of 3000000000 would not fit, the limit being 2147483647.
  d.fileCount = body.value("fileCount", int64_t{0});
  d.totalBytes = body.value("totalBytes", int64_t{0});
  d.message = text(body, "message");
  d.sourceRef = text(body, "sourceRef");
  d.id = text(body, "deployId");
  auto made = addDeploy(s.store(), d);
  if (!made) return bad(res, 409, made.error().text());
  // The id is taken from the stored record, not from d, whose id is "" when the body has no
  // "deployId".
  answer(res, {{"deployId", made->id}});
}

// {"site", "serving": "ok" | "over_bandwidth" | "taken_down" | "held", "blockedReason"?}
void serving(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto site = siteByName(s.store(), text(body, "site"));
  if (!site) return bad(res, 404, "no such site");
  // An empty result covers both a missing word and an unknown one, so the single check below
  // refuses both.
  std::string state = servingFromWord(text(body, "serving"));
  if (state.empty()) {
    return bad(res, 400, "\"serving\" is ok, over_bandwidth, taken_down or held");
  }
  if (Error e = setSiteState(s.store(), site->id, state, text(body, "blockedReason")); !e.ok()) {
    return bad(res, 500, e.text());
  }
  // A default-built json value is null, so the empty object is asked for by name.
  answer(res, nlohmann::json::object());
}

void faults(Server& s, const nlohmann::json& body, httplib::Response& res) {
  std::string why;
  auto f = Faults::FromJSON(body, why);
  if (!f) return bad(res, 400, why);
  // Adds to the faults already set; a DELETE on the same path clears them.
  s.faults().add(*f);
  answer(res, nlohmann::json::object());
}

}  // namespace

void controlRefuse(httplib::Response& res, int status, const std::string& why) {
  refuse(res, status, "QLX-CONTROL", why);
}

// contains() has to come first: operator[] on a const object needs the key to exist. It is also
// false for a value that is not an object, so a stray number in a list reads as "" instead of
// throwing.
std::string controlText(const nlohmann::json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

// The route keeps a reference to the server, so the server must outlive its routes; the handler
// pointer is copied.
void controlRoute(Server& s, const std::string& path, ControlHandler h) {
  s.post(path, [&s, h](const httplib::Request& req, httplib::Response& res) {
    auto body = base::parseOrDiscard<nlohmann::json>(req.body.empty() ? "{}" : req.body);
    // Handlers rely on this check, since value() throws on anything but an object.
    if (!body.is_object()) return controlRefuse(res, 400, "the body must be a JSON object");
    try {
      h(s, body, res);
    } catch (const nlohmann::json::exception& e) {
      // Catches what value() and get() throw on a wrong type. Calls the handler made before the
      // throw are not undone: a domains body with a good "status" and a textual "age" answers 400
      // with the status already set.
      controlRefuse(res, 400, e.what());
    }
  });
}

void registerControl(Server& s) {
  controlRoute(s, "/_control/users", users);
  controlRoute(s, "/_control/orgs", orgs);
  controlRoute(s, "/_control/tokens", tokens);
  controlRoute(s, "/_control/keys", keys);
  controlRoute(s, "/_control/revoke", revoke);
  controlRoute(s, "/_control/deploys", deploys);
  controlRoute(s, "/_control/serving", serving);
  controlRoute(s, "/_control/faults", faults);
  // Registered directly, not through controlRoute, because it needs no body and controlRoute only
  // makes POST routes.
  s.del("/_control/faults", [&s](const httplib::Request&, httplib::Response& res) {
    s.faults().clear();
    answer(res, nlohmann::json::object());
  });
  s.get("/_control/requests", [&s](const httplib::Request&, httplib::Response& res) {
    answer(res, s.requests().entries());
  });
  s.del("/_control/requests", [&s](const httplib::Request&, httplib::Response& res) {
    s.requests().clear();
    answer(res, nlohmann::json::object());
  });
}

}  // namespace quillo::emulator
