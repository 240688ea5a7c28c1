/*
 * Translates between the service's terms and the tools' records, and makes the site and deploy
 * reads that several tools need. Mode words go out through modeName and come in through apiMode,
 * while info and accessOf turn service objects into result records. getSite checks the name
 * itself, but deploys does not, so its callers must have checked the name first.
 */
#include "mcptools/shared.h"

#include <fmt/format.h>

#include "api/paths.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/checks.h"

namespace quillo::mcptools {

Error checkName(std::string_view name) {
  return config::checkName(name);
}

Error checkNewName(std::string_view name) {
  return config::checkNewName(name);
}

std::string modeName(std::string_view mode) {
  if (mode == api::kModeEmails) return "emails";
  if (mode == api::kModePublic) return "public";
  if (mode == api::kModeMembers) return "org";
  if (mode == api::kModeSignedIn) return "signed_in";
  // A mode without a word of its own still gets a readable one: MODE_NEW_THING loses five
  // characters and becomes "new_thing".
  if (base::hasPrefix(mode, "MODE_")) mode.remove_prefix(5);
  return base::toLower(mode);
}

Result<std::string> apiMode(std::string_view word) {
  // Letter case is forgiven but spaces are not, so "Signed-In" is accepted and " public" is
  // refused.
  std::string w = base::toLower(word);
  for (char& c : w) {
    if (c == '-') c = '_';
  }
  // Both words are accepted here, but modeName answers only "org", so "members" does not come back
  // as it was typed.
  if (w == "org" || w == "members") return std::string(api::kModeMembers);
  if (w == "emails") return std::string(api::kModeEmails);
  if (w == "public") return std::string(api::kModePublic);
  if (w == "signed_in") return std::string(api::kModeSignedIn);
  return fail(Error::other(
      fmt::format("unknown mode {}: use public, signed_in, org or emails", base::quote(word))));
}

bool hasStatus(const Error& err, int status) {
  const HttpError* h = err.findHTTP();
  // An error with no HTTP error inside it gives false, so callers can ask about any failure.
  return h != nullptr && h->code == status;
}

Result<api::Site> getSite(api::API& api, const std::string& name) {
  if (Error e = checkName(name); !e.ok()) return fail(e);
  api::GetSiteResponse got;
  if (Error e = api::call(api, "GET", api::sitePath(name), nullptr, got); !e.ok()) {
    if (hasStatus(e, 404)) {
      // The 404 stays wrapped inside the new error, while the text the client sees is this
      // sentence alone.
      return fail(Error::wrap(
          fmt::format("no site named {} (list_sites shows yours)", base::quote(name)), e));
    }
    return fail(e);
  }
  return got.Site;
}

Result<api::ListDeploysResponse> deploys(api::API& api, const std::string& name, int64_t count) {
  api::ListDeploysResponse list;
  std::string path = api::sitePath(name, "deploys") + "?limit=" + std::to_string(count);
  if (Error e = api::call(api, "GET", std::move(path), nullptr, list); !e.ok()) return fail(e);
  return list;
}

DeployInfo info(const api::Deploy& d, const std::string& liveID) {
  DeployInfo out;
  out.deployId = d.DeployID;
  out.createdAt = d.CreatedAt;
  out.message = d.Message;
  out.sourceRef = d.SourceRef;
  out.files = d.FileCount;
  out.bytes = d.TotalBytes;
  std::string_view state = d.State;
  if (base::hasPrefix(state, "STATE_")) state.remove_prefix(6);
  out.state = base::toLower(state);
  out.previewUrl = d.PreviewURL;
  out.by = d.ActorName;
  // The empty check keeps a deploy without an ID from counting as live on a site that has no live
  // deploy.
  out.live = !liveID.empty() && liveID == d.DeployID;
  return out;
}

Access accessOf(const api::Site& site) {
  return Access{modeName(site.Access.Mode), site.Access.Emails, site.Access.Domains,
                site.AccessPolicyName};
}

}  // namespace quillo::mcptools
