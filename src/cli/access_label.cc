/*
 * Puts an access rule into words. The last return serves every mode not matched before it, so an
 * unknown mode never reads as public.
 */
#include "cli/access_label.h"

#include "base/printable.h"
#include "base/strings.h"

namespace quillo::cli {

std::string accessLabel(std::string_view mode, const std::vector<std::string>& emails,
                        const std::vector<std::string>& domains, bool inOrganization) {
  if (mode == api::kModeEmails) {
    // A copy, so that the domains can be added behind the addresses and one join puts commas
    // between them all.
    std::vector<std::string> who = emails;
    for (const auto& d : domains) who.push_back("anyone at " + d);
    return "Specific emails (" + base::terminalSafe(base::join(who, ", ")) + ")";
  }
  if (mode == api::kModePublic) return "Public";
  if (mode == api::kModeSignedIn) return "Anyone signed in";
  return inOrganization ? "Your organization" : "Only you";
}

std::string accessLabel(const api::AccessRule& rule, bool inOrganization) {
  return accessLabel(rule.Mode, rule.Emails, rule.Domains, inOrganization);
}

}  // namespace quillo::cli
