// The mounts of a shell: ListMounts, AddMount and RemoveMount. A shell holds at most kMountLimit
// mounts, each prefix once; a site is mounted in at most one shell, never in itself.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/records/mounts.h"
#include "emulator/records/plan.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"
#include "emulator/serve/site_addresses.h"

namespace quillo::emulator {

namespace {

// The mount as the API shows it; nothing when its site has gone.
std::optional<nlohmann::ordered_json> mountJSON(Server& s, const Site& shell, const Mount& m) {
  // A mount keeps only the site's ID while the full record is looked up by name, so this takes two
  // steps: ID to name, then name to site. Either one may find nothing.
  auto r = s.store().one("SELECT name FROM sites WHERE site_id = ?1", {m.siteID});
  if (!r) return std::nullopt;
  auto mounted = siteByName(s.store(), r->text(0));
  if (!mounted) return std::nullopt;
  nlohmann::ordered_json e;
  e["prefix"] = m.prefix;
  e["siteName"] = mounted->name;
  e["access"] = accessJSON(mounted->access);
  // The key is left out, not sent empty, while the mounted site has nothing live.
  if (!mounted->liveDeployID.empty()) e["liveDeployId"] = mounted->liveDeployID;
  // The address is built from the shell's name and the prefix, not from the mounted site's own
  // name.
  e["url"] = mountURL(s.base(), shell.name, m.prefix);
  e["createdAt"] = rfc3339(m.createdAt);
  return e;
}

void listMounts(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  auto shell = requireSite(s, call->tenant, req.matches[1], res);
  if (!shell) return;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Mount& m : mountsOf(s.store(), shell->id)) {
    // A mount that can't be shown is skipped, yet addMountRoute still counts it, so a shell may
    // reach its limit with fewer mounts listed here.
    if (auto e = mountJSON(s, *shell, m)) list.push_back(*e);
  }
  answer(res, {{"mounts", list}, {"limit", std::to_string(kMountLimit)}});
}

void addMountRoute(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return;
  auto shell = requireSite(s, call->tenant, req.matches[1], res);
  if (!shell) return;
  const nlohmann::json& body = *call->body;
  // A key that is absent or holds something other than text reads as empty text, so the checks
  // below handle both cases alike.
  auto textOf = [&](const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
  };
  // The prefix is held without a leading slash; the messages below put the slash in themselves.
  std::string prefix = mountPrefix(textOf("prefix"));
  if (prefix.empty()) {
    return refuse(res, 400, "QLX-MOUNT-PREFIX",
                  "A mount prefix is one path segment of 1 to 42 letters, digits, dashes, "
                  "underscores or dots, such as /app1.");
  }
  // The site to mount is looked up under the same tenant as the shell, and requireSite answers the
  // refusal itself.
  auto site = requireSite(s, call->tenant, textOf("mountedSite"), res);
  if (!site) return;
  if (site->id == shell->id) {
    return refuse(res, 400, "QLX-MOUNT-SELF", "A site can't be mounted in itself.");
  }
  // The question is asked without naming a shell, so a site already mounted in this very shell
  // under another prefix is refused too.
  if (mountOfSite(s.store(), site->id)) {
    return refuse(res, 409, "QLX-MOUNT-TAKEN",
                  fmt::format("The site {} is mounted in a shell already. Remove that mount first.",
                              quote(site->name)));
  }
  // Read once and used for both the prefix check and the limit. The prefix check comes first, so a
  // full shell still reports a repeated prefix as such.
  auto used = mountsOf(s.store(), shell->id);
  for (const Mount& m : used) {
    if (m.prefix == prefix) {
      return refuse(
          res, 409, "QLX-MOUNT-PREFIX-TAKEN",
          fmt::format("The shell {} has a mount at /{} already.", quote(shell->name), prefix));
    }
  }
  // The list doesn't include the new mount yet, so reaching the limit is already enough to refuse.
  if (static_cast<int64_t>(used.size()) >= kMountLimit) {
    return refuse(res, 409, "QLX-MOUNT-LIMIT",
                  fmt::format("The shell {} holds {} mounts, the most your plan allows. Remove "
                              "one first.",
                              quote(shell->name), kMountLimit));
  }
  // The fields are filled by position: shell, prefix, mounted site, time. Swapping the two IDs
  // would still compile and would turn the mount around.
  Mount m{shell->id, prefix, site->id, Server::now()};
  // A failure of the store here is answered as a conflict, with the store's own text added, unlike
  // the 500 given when a removal fails.
  if (Error e = addMount(s.store(), m); !e.ok()) {
    return refuse(res, 409, "QLX-MOUNT-CONFLICT",
                  "The mount conflicts with another one. " + e.text());
  }
  // mountJSON reads the mounted site again; if it is gone by now, the answer holds an empty object
  // as its mount.
  auto shown = mountJSON(s, *shell, m);
  answer(res, {{"mount", shown.value_or(nlohmann::ordered_json::object())}});
}

void removeMountRoute(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  auto shell = requireSite(s, call->tenant, req.matches[1], res);
  if (!shell) return;
  std::string prefix = mountPrefix(req.matches[2]);
  // A prefix that mountPrefix turns down counts as not found without asking the store, so it ends
  // in the 404 below, which quotes the address as it was given.
  auto gone = prefix.empty() ? Result<bool>(false) : removeMount(s.store(), shell->id, prefix);
  if (!gone) return refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
  if (!*gone) {
    return refuse(res, 404, "QLX-MOUNT-404",
                  fmt::format("The shell {} has no mount at /{}.", quote(shell->name),
                              std::string(req.matches[2])));
  }
  answer(res, nlohmann::json::object());
}

}  // namespace

void registerMounts(Server& s) {
  s.get("/v1/quillo/sites/([^/]+)/mounts",
        [&s](const auto& req, auto& res) { listMounts(s, req, res); });
  s.post("/v1/quillo/sites/([^/]+)/mounts",
         [&s](const auto& req, auto& res) { addMountRoute(s, req, res); });
  s.del("/v1/quillo/sites/([^/]+)/mounts/([^/]+)",
        [&s](const auto& req, auto& res) { removeMountRoute(s, req, res); });
}

}  // namespace quillo::emulator
