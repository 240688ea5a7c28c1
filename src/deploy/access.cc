/*
 * Turns a deploy's access and identity settings into API requests, fetching policies and uploading
 * images on the way. A rule goes out as one PUT, preceded by a policy lookup when the access names
 * a policy. An identity goes out after its images, because its PUT refers to them by the hash and
 * type the uploads returned. Both setters end by passing on the service's ConfigIgnored flag. No
 * state is kept between calls, and the first error ends the routine that meets it.
 */
#include "deploy/access.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "api/paths.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/checks.h"
#include "config/fold.h"

namespace quillo::deploy {
namespace {

// Binary mode keeps image bytes unchanged. An empty file is not an error here: it gives an empty
// string.
Result<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(Error::other(fmt::format("open {}: {}", path, std::strerror(errno))));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail(Error::other(fmt::format("read {}: {}", path, std::strerror(errno))));
  return buf.str();
}

}  // namespace

Result<std::vector<api::AccessPolicy>> policies(api::API& api) {
  base::Json answer;
  if (Error e = api.JSON("GET", std::string(api::kAccessPoliciesPath), nullptr, &answer); !e.ok()) {
    return fail(e);
  }
  api::ListAccessPoliciesResponse list;
  if (Error e = api::decodeAnswer(answer, list); !e.ok()) return fail(e);
  return list.Policies;
}

Result<api::AccessPolicy> findPolicy(api::API& api, std::string_view name) {
  auto all = policies(api);
  if (!all) return fail(all.error());
  std::vector<std::string> names;
  // Names are gathered during the search, so a miss can list them without a second request.
  for (const auto& p : *all) {
    if (config::equalFold(p.Name, name)) return p;
    names.push_back(p.Name);
  }
  return fail(Error::other(fmt::format("there is no access policy called {} (yours: {})",
                                       base::quote(name), base::join(names, ", "))));
}

Result<uploadedImage> uploadImage(api::API& api, std::string_view site, const std::string& path,
                                  std::string_view kind, std::string_view label) {
  // The file is read before anything is sent, so a path that cannot be opened costs no request.
  auto data = readWhole(path);
  if (!data) return fail(data.error());
  // Testing the lower-cased path makes LOGO.SVG count as an SVG too; the contents keep their case.
  if (base::hasSuffix(base::toLower(path), ".svg")) *data = std::string(base::trimSpace(*data));
  api::UploadSignInIconRequest req{*data, std::string(site), std::string(kind)};
  base::JsonMap body = api::toBody(req);
  base::Json answer;
  api::UploadSignInIconResponse resp;
  Error e = api.JSON("POST", std::string(api::kSignInIconsPath), &body, &answer);
  // Decoding runs only after a successful request, so the one check below labels both kinds of
  // failure.
  if (e.ok()) e = api::decodeAnswer(answer, resp);
  if (!e.ok()) return fail(Error::wrap(fmt::format("{}: {}", label, e.text()), e));
  return uploadedImage{resp.IconSha256, resp.IconType};
}

Result<bool> putAccess(api::API& api, std::string_view site, const base::JsonMap& body) {
  base::Json answer;
  if (Error e = api.JSON("PUT", api::sitePath(site, "access"), &body, &answer); !e.ok())
    return fail(e);
  api::SetAccessResponse resp;
  if (Error e = api::decodeAnswer(answer, resp); !e.ok()) return fail(e);
  return resp.ConfigIgnored;
}

Result<bool> setRule(api::API& api, const config::deployInput& in) {
  api::SetAccessRequest req;
  req.Source = in.AccessSource;
  // A policy access sends the policy's ID and leaves the input's emails, domains and requests
  // unused. Source is set above the branch because it goes with either form.
  if (auto [name, isPolicy] = config::policyName(in.Access); isPolicy) {
    auto p = findPolicy(api, name);
    if (!p) return fail(p.error());
    req.PolicyID = p->PolicyID;
  } else {
    auto mode = config::accessMode(in.Access);
    if (!mode) return fail(mode.error());
    req.Access = api::AccessRule{*mode, in.Emails, base::lower(in.Domains)};
    req.AccessDomains = api::WithDomains::yes;
    if (in.Requests) {
      req.Requests = api::RequestSettings{in.Requests->Enabled, {}, in.Requests->ExpiryDays};
    }
  }
  return putAccess(api, in.Site, api::toBody(req));
}

Result<bool> setIdentity(api::API& api, const config::deployInput& in) {
  // An applied identity gives false as well, so a caller that must tell the two apart has to look
  // at Identity itself, as perform does.
  if (!in.Identity) return false;
  const config::identityCfg& id = *in.Identity;
  api::SetIdentityRequest req;
  req.Identity.Name = id.Name;
  req.Identity.Color = id.Color;
  req.Identity.Message = id.Message;
  req.Source = in.IdentitySource;
  if (!id.Icon.empty()) {
    auto up = uploadImage(api, in.Site, id.Icon, "", "identity.icon");
    if (!up) return fail(up.error());
    req.Identity.IconSha256 = up->sha256;
    req.Identity.IconType = up->type;
  }
  if (!id.Background.empty()) {
    auto up = uploadImage(api, in.Site, id.Background, "background", "identity.background");
    if (!up) return fail(up.error());
    req.Identity.BackgroundSha256 = up->sha256;
    req.Identity.BackgroundType = up->type;
  }
  base::JsonMap body = api::toBody(req);
  base::Json answer;
  if (Error e = api.JSON("PUT", api::sitePath(in.Site, "identity"), &body, &answer); !e.ok()) {
    return fail(e);
  }
  api::SetIdentityResponse resp;
  if (Error e = api::decodeAnswer(answer, resp); !e.ok()) return fail(e);
  return resp.ConfigIgnored;
}

}  // namespace quillo::deploy
