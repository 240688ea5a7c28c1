// Custom domains of a site: ListDomains, AddDomain and RemoveDomain. A name is held by one site
// at a time, compared lower-cased; a site holds at most kDomainLimit of them.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/encoding.h"
#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/domains.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace {

void listDomains(Server& s, const httplib::Request& req, httplib::Response& res) {
  // openCall and requireSite have already filled in the response when they yield nothing, so the
  // handlers here just return and must not answer again.
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  auto site = requireSite(s, call->tenant, req.matches[1], res);
  if (!site) return;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Domain& d : domainsOf(s.store(), site->id)) list.push_back(domainJSON(s, d));
  // The limit goes out as a JSON string, not a number.
  answer(res, {{"domains", list}, {"limit", std::to_string(kDomainLimit)}});
}

void addDomainRoute(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return;
  auto site = requireSite(s, call->tenant, req.matches[1], res);
  if (!site) return;
  const nlohmann::json& body = *call->body;
  // The body is const, and operator[] on a const JSON object must not be given an absent key, so
  // contains has to come first. A missing or non-text value becomes empty text.
  std::string given = body.contains("domain") && body["domain"].is_string()
                          ? body["domain"].get<std::string>()
                          : "";
  // The later checks and the record use this form; the text as given is kept only to quote it back
  // in the refusal.
  std::string name = domainName(given);
  if (name.empty()) {
    return refuse(res, 400, "QLX-DOMAIN-NAME",
                  fmt::format("That is not a domain name: {}. Write it like docs.example.com.",
                              quote(given)));
  }
  // Asked before the limit, so adding a name again to a full site is reported as taken, not as too
  // many. Only the caller's own site is named; another holder stays anonymous.
  if (auto held = domainByName(s.store(), name)) {
    return refuse(
        res, 409, "QLX-DOMAIN-TAKEN",
        held->siteID == site->id
            ? fmt::format("The site {} has the domain {} already.", quote(site->name), quote(name))
            : fmt::format("The domain {} is used by another site.", quote(name)));
  }
  // The new domain isn't stored yet, hence >=: with a limit of 5, a site with four may add one and
  // a site with five is refused.
  if (static_cast<int64_t>(domainsOf(s.store(), site->id).size()) >= kDomainLimit) {
    return refuse(res, 409, "QLX-DOMAIN-LIMIT",
                  fmt::format("The site {} has {} domains, the most your plan allows. Remove one "
                              "first.",
                              quote(site->name), kDomainLimit));
  }
  Domain d;
  d.name = name;
  d.siteID = site->id;
  // For docs.example.com this is _quillo-challenge.docs.example.com.
  d.txtName = "_quillo-challenge." + name;
  // Drawn afresh on each add, so a domain that is removed and added again gets a new value to
  // publish.
  d.txtValue = "quillo-verify=" + base::randomHex(16);
  d.cnameTarget = site->name + ".edge.quillo.localhost";
  d.createdAt = Server::now();
  if (Error e = addDomain(s.store(), d); !e.ok()) {
    return refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
  }
  answer(res, {{"domain", domainJSON(s, d)}});
}

void removeDomainRoute(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  auto site = requireSite(s, call->tenant, req.matches[1], res);
  if (!site) return;
  // The name goes through the same domainName as on adding, so both sides compare in one form.
  std::string name = domainName(req.matches[2]);
  // There are three outcomes: an error answers 500, false answers 404 and true means removed. Text
  // that is no domain name counts as false without asking the store, so it ends as 404, not 400.
  auto gone = name.empty() ? Result<bool>(false) : removeDomain(s.store(), site->id, name);
  if (!gone) return refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
  if (!*gone) {
    return refuse(res, 404, "QLX-DOMAIN-404",
                  fmt::format("The site {} has no domain {}.", quote(site->name),
                              quote(req.matches[2].str())));
  }
  answer(res, nlohmann::json::object());
}

}  // namespace

void registerDomains(Server& s) {
  s.get("/v1/quillo/sites/([^/]+)/domains",
        [&s](const auto& req, auto& res) { listDomains(s, req, res); });
  s.post("/v1/quillo/sites/([^/]+)/domains",
         [&s](const auto& req, auto& res) { addDomainRoute(s, req, res); });
  s.del("/v1/quillo/sites/([^/]+)/domains/([^/]+)",
        [&s](const auto& req, auto& res) { removeDomainRoute(s, req, res); });
}

}  // namespace quillo::emulator
