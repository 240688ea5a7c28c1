/*
 * Turns a request into its caller, parsed body and tenant, and stops it at the first step that
 * fails. openCall runs the steps in order: authenticate resolves the bearer token to a user,
 * readBody parses the JSON when the route wants it, and chooseTenant picks the tenant from the
 * query or that body. A failing step has already written the refusal to the response, so a caller
 * only has to return on an empty result. issueAccessToken signs with the same server secret that
 * authenticate verifies against.
 */
#include "emulator/core/auth.h"

#include <strings.h>

#include <cctype>

#include <fmt/format.h>

#include "base/json.h"
#include "emulator/core/crypto.h"
#include "emulator/core/errors.h"
#include "emulator/core/jwt.h"

namespace quillo::emulator {

namespace {
constexpr int kUnauthenticated = 16;

std::string lowerText(std::string t) {
  // The cast is needed because tolower is undefined for a negative char.
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}
}  // namespace

std::optional<Principal> authenticate(Server& s, const httplib::Request& req,
                                      httplib::Response& res) {
  std::string header = req.get_header_value("Authorization");
  const std::string scheme = "Bearer ";
  if (header.empty()) {
    refuseFlat(res, 401, kUnauthenticated, "unauthenticated: missing bearer token");
    return std::nullopt;
  }
  // The scheme matches in either case; a bare "Bearer " is refused because its 7 characters leave
  // no token.
  if (header.size() <= scheme.size() ||
      strncasecmp(header.c_str(), scheme.c_str(), scheme.size()) != 0) {
    refuseFlat(res, 401, kUnauthenticated, "unauthenticated: malformed authorization header");
    return std::nullopt;
  }
  std::string token = header.substr(scheme.size());
  if (auto claims = verifyJWT(token, s.secret())) {
    // A missing exp reads as null and is refused like a lapsed one. A token has lapsed once the
    // clock reaches exp itself.
    const auto& exp = (*claims)["exp"];
    if (!exp.is_number() || exp.get<int64_t>() <= Server::now()) {
      refuseFlat(res, 401, kUnauthenticated, "unauthenticated: token expired");
      return std::nullopt;
    }
    auto sub = claims->value("sub", "");
    if (auto u = userByID(s.store(), sub)) return Principal{*u, std::nullopt};
    refuseFlat(res, 401, kUnauthenticated, "unauthenticated: unknown subject");
    return std::nullopt;
  }
  // Only a token that did not verify as a JWT gets here, so an expired access token is not retried
  // as a stored key.
  if (auto owner = lookupKey(s.store(), token)) {
    if (auto u = userByID(s.store(), owner->userID)) return Principal{*u, owner->tenantID};
  }
  refuseFlat(res, 401, kUnauthenticated, "unauthenticated: invalid token");
  return std::nullopt;
}

std::optional<std::string> chooseTenant(Server& s, const Principal& p, const httplib::Request& req,
                                        const nlohmann::json* body, httplib::Response& res) {
  // An empty text is no tenant, as proto3 reads it.
  std::string asked;
  if (req.has_param("tenant_id")) asked = req.get_param_value("tenant_id");
  if (body && body->contains("tenantId")) {
    const auto& t = (*body)["tenantId"];
    if (!t.is_string()) {
      refuse(res, 400, "QLX-TENANT-INVALID", "The tenant ID must be a UUID text.");
      return std::nullopt;
    }
    // An empty text also replaces the query's tenant, and so selects the default further down.
    asked = t.get<std::string>();
  }
  if (!asked.empty() && !isUUID(asked)) {
    refuse(res, 400, "QLX-TENANT-INVALID",
           "The tenant ID " + quote(asked) + " is not a valid UUID.");
    return std::nullopt;
  }
  if (p.boundTenant) {
    // isUUID accepts upper-case digits, so the asked ID is lowered before it is compared with the
    // bound one.
    if (!asked.empty() && lowerText(asked) != *p.boundTenant) {
      refuse(res, 403, "QLX-TENANT-FORBIDDEN",
             "This key belongs to another organization and can't act in that one.");
      return std::nullopt;
    }
    return p.boundTenant;
  }
  if (asked.empty()) return p.user.personalTenant;
  auto t = tenantByID(s.store(), asked);
  // An unknown tenant and one the caller is not in get the same answer, so the two can't be told
  // apart.
  if (!t || !isMember(s.store(), t->id, p.user.id)) {
    refuse(res, 403, "QLX-TENANT-FORBIDDEN",
           "You're not a member of the organization " + quote(asked) + ".");
    return std::nullopt;
  }
  return t->id;
}

std::optional<nlohmann::json> readBody(const httplib::Request& req, httplib::Response& res,
                                       const BodyParser& parse) {
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
  // Checked on the raw text, before either parser runs, so a route's own parser is covered too.
  if (base::nestsDeeper(req.body)) {
    refuse(res, 400, "QLX-BAD-REQUEST",
           fmt::format("The request body nests arrays and objects more than {} levels deep.",
                       base::kMaxJSONDepth));
    return std::nullopt;
  }
  nlohmann::json j;
  if (!parse) {
    j = base::parseOrDiscard<nlohmann::json>(req.body);
  } else if (!parse(req.body, j)) {
    // A failed parser may leave a half-built tree; a discarded value fails the object check below.
    j = nlohmann::json(nlohmann::json::value_t::discarded);
  }
  if (!j.is_object()) {
    refuse(res, 400, "QLX-BAD-REQUEST", "The request body must be a JSON object.");
    return std::nullopt;
  }
  return j;
}

std::string issueAccessToken(Server& s, const User& u, int64_t ttl) {
  int64_t now = Server::now();
  // With now 1000 and ttl 60, exp is 1060 and authenticate accepts the token through 1059; a ttl
  // of 0 gives one that has already lapsed.
  nlohmann::json claims = {
      {"exp", now + ttl}, {"iat", now},      {"iss", s.realm()},
      {"sub", u.id},      {"typ", "Bearer"}, {"azp", "quillo-cli"},
      {"email", u.email}, {"name", u.name},  {"jti", newUUID()},
  };
  return signJWT(claims, s.secret());
}

std::optional<Site> requireSite(Server& s, const std::string& tenant, const std::string& name,
                                httplib::Response& res) {
  if (!validSiteName(name)) {
    refuse(res, 400, "QLX-SITE-NAME", kNameRule);
    return std::nullopt;
  }
  auto site = siteInTenant(s.store(), tenant, name);
  if (!site) siteNotFound(res, name);
  return site;
}

std::optional<Call> openCall(Server& s, const httplib::Request& req, httplib::Response& res,
                             RequestBody kind, const BodyParser& parse) {
  auto p = authenticate(s, req, res);
  if (!p) return std::nullopt;
  std::optional<nlohmann::json> body;
  // The body is read before the tenant is chosen because it may carry tenantId.
  if (kind == RequestBody::json) {
    body = readBody(req, res, parse);
    if (!body) return std::nullopt;
  }
  auto tenant = chooseTenant(s, *p, req, body ? &*body : nullptr, res);
  if (!tenant) return std::nullopt;
  return Call{std::move(*p), std::move(body), std::move(*tenant)};
}

}  // namespace quillo::emulator
