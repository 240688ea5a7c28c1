// Who is calling, and in which tenant. Every /v1/ handler starts with `authenticate`, then
// `chooseTenant`; each answers the refusal itself and returns nothing when the request must stop.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/records/sites.h"

namespace quillo::emulator {

struct Principal {
  User user;
  // Set for a service-account key: the one tenant its requests act in.
  std::optional<std::string> boundTenant;
};

// Checks "Authorization: Bearer <token>": an access token this emulator signed that has not
// lapsed, or a stored key. Otherwise answers 401 in the flat form and returns nothing.
std::optional<Principal> authenticate(Server& s, const httplib::Request& req,
                                      httplib::Response& res);

// The tenant a request acts in: "tenant_id" of the query, or "tenantId" of `body` (which wins
// when both are given); the user's personal space when neither is. A service-account key acts
// in its own tenant and refuses a different one. Answers 400 for a tenant that is not a UUID and
// 403 for one the caller is not a member of, and returns nothing then.
std::optional<std::string> chooseTenant(Server& s, const Principal& p, const httplib::Request& req,
                                        const nlohmann::json* body, httplib::Response& res);

// The request's JSON body as an object ({} for an empty body); answers 400 and returns nothing
// when it is not a JSON object.
// What every API request starts with: the caller (bearer check, 401), the JSON body when the
// request carries one (400 when it is not an object) and the tenant it acts in (400/403). Answers
// the refusal and returns nothing when any of them fails.
enum class RequestBody { none, json };
// How a JSON body becomes its tree; false for a text that is not JSON. By default nlohmann's own
// parser; a route whose body holds one large member may read that member straight into its
// records instead of into the tree.
using BodyParser = std::function<bool(std::string_view text, nlohmann::json& tree)>;
struct Call {
  Principal who;
  std::optional<nlohmann::json> body;  // set with RequestBody::json
  std::string tenant;
};
std::optional<Call> openCall(Server& s, const httplib::Request& req, httplib::Response& res,
                             RequestBody kind, const BodyParser& parse = {});

// The site named by a request, in the tenant it acts in: answers 400 for a bad name and 404 for
// a site that is missing there.
std::optional<Site> requireSite(Server& s, const std::string& tenant, const std::string& name,
                                httplib::Response& res);

std::optional<nlohmann::json> readBody(const httplib::Request& req, httplib::Response& res,
                                       const BodyParser& parse = {});

// A signed access token for the user, lapsing `ttl` seconds from now (may be 0 or negative).
std::string issueAccessToken(Server& s, const User& u, int64_t ttl);

}  // namespace quillo::emulator
