// The organization a command acts in: "--org" anywhere on the command line, resolved by slug or
// ID among the user's tenants.
#include <fmt/format.h>

#include "api/tenants.h"
#include "base/quote.h"
#include "base/strings.h"
#include "cli/cli.h"

namespace quillo::cli {

// Takes the option out wherever it stands and keeps the other words in order. When it is repeated,
// the last value wins.
std::pair<std::vector<std::string>, std::string> stripOrg(const std::vector<std::string>& words) {
  std::vector<std::string> rest;
  std::string org;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The next word is the value even when it starts with a dash. A final "--org" has none and
    // stays among the words.
    if (w == "--org" && i + 1 < words.size()) {
      org = words[++i];
    } else if (w.starts_with("--org=")) {
      org = w.substr(6);
    } else {
      rest.push_back(w);
    }
  }
  return {std::move(rest), std::move(org)};
}

Result<std::string> cli::resolveOrg(std::string_view name) {
  api::ListTenantsResponse list;
  if (Error e = do2("GET", "/v1/me/tenants", into(list)); !e.ok()) return fail(e);
  std::vector<std::string> slugs;
  for (const auto& entry : list.Tenants) {
    const api::Tenant& t = entry.Tenant;
    // Other tenant types can neither match nor appear in the error's list.
    if (t.Type != api::kTenantOrganization) continue;
    // Either spelling yields the tenant ID, so callers need not know which was typed.
    if (t.Slug == name || t.TenantID == name) return t.TenantID;
    slugs.push_back(t.Slug);
  }
  return fail(Error::other(fmt::format("no organization {} among yours ({})", base::quote(name),
                                       base::join(slugs, ", "))));
}

}  // namespace quillo::cli
