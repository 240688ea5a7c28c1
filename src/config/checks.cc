/*
 * Turns what people type for access and site names into one exact form, or into an error that
 * quotes their text. The functions keep no state. A value that may be a policy has to go to
 * policyName first, as accessMode knows only the plain words. checkNewName builds on checkName and
 * adds the policy for names.
 */
#include "config/checks.h"

#include "base/quote.h"
#include "sitepolicy/name_policy.h"

namespace quillo::config {
namespace {

bool lowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

Result<std::string> accessMode(std::string_view access) {
  std::string word = base::toLower(access);
  // With one spelling of the separator, "Signed_In" and "signed-in" need a single comparison
  // below.
  for (char& c : word) {
    if (c == '_') c = '-';
  }
  if (word == "public") return std::string("MODE_PUBLIC");
  if (word == "signed-in") return std::string("MODE_SIGNED_IN");
  if (word == "org" || word == "members" || word == "only-me" || word == "private") {
    return std::string("MODE_MEMBERS");
  }
  if (word == "emails") return std::string("MODE_EMAILS");
  return fail(Error::other("unknown access " + base::quote(access) +
                           ": use public, signed_in, org or emails"));
}

std::pair<std::string, bool> policyName(std::string_view access) {
  constexpr std::string_view kPrefix = "policy:";
  if (access.size() < kPrefix.size() ||
      base::toLower(access.substr(0, kPrefix.size())) != kPrefix) {
    return {"", false};
  }
  // Only the prefix ignores case; the name keeps its capitals, so "Policy: Clients " gives
  // "Clients".
  return {std::string(base::trimSpace(access.substr(kPrefix.size()))), true};
}

Error checkName(std::string_view name) {
  // ^[a-z0-9]+(-[a-z0-9]+)*$ and at most 40 bytes.
  bool ok = !name.empty() && name.size() <= 40 && name.front() != '-' && name.back() != '-';
  for (size_t i = 0; ok && i < name.size(); ++i) {
    const char c = name[i];
    // Reading name[i + 1] stays in range because a name ending in a dash was ruled out before the
    // loop.
    ok = lowerAlnum(c) || (c == '-' && name[i + 1] != '-');
  }
  if (ok) return {};
  return Error::other("bad site name " + base::quote(name) +
                      ": 1-40 characters, lowercase letters, digits and single dashes (like "
                      "my-site)");
}

Error checkNewName(std::string_view name) {
  // Syntax comes first, so the policy sees only well-formed names.
  if (Error err = checkName(name); !err.ok()) return err;
  if (Error err = sitepolicy::CheckNameMin(name, 1); !err.ok()) {
    return Error::wrap(base::quote(name) + ": " + err.text(), err);
  }
  return {};
}

}  // namespace quillo::config
