/*
 * Checks the wording for each mode through the overload with separate arguments, then once through
 * the one that takes a rule.
 */
#include "cli/access_label.h"

#include <gtest/gtest.h>

namespace quillo::cli {
namespace {

TEST(AccessLabel, Table) {
  struct Case {
    std::string mode;
    std::vector<std::string> emails, domains;
    bool inOrg;
    std::string want;
  };
  // The two MODE_MEMBERS rows differ only in inOrg, which decides the wording. The last row shows
  // that an empty mode takes the same fallback and that addresses are left out unless the mode is
  // emails.
  const Case cases[] = {
      {"MODE_PUBLIC", {}, {}, false, "Public"},
      {"MODE_SIGNED_IN", {}, {}, true, "Anyone signed in"},
      {"MODE_EMAILS", {"a", "b"}, {"d"}, false, "Specific emails (a, b, anyone at d)"},
      {"MODE_EMAILS",
       {},
       {"x.org", "y.org"},
       false,
       "Specific emails (anyone at x.org, anyone at y.org)"},
      {"MODE_MEMBERS", {}, {}, true, "Your organization"},
      {"MODE_MEMBERS", {}, {}, false, "Only you"},
      {"MODE_UNSPECIFIED", {}, {}, false, "Only you"},
      {"", {"ignored"}, {}, true, "Your organization"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accessLabel(c.mode, c.emails, c.domains, c.inOrg), c.want) << c.mode;
  }
  EXPECT_EQ(accessLabel(api::AccessRule{"MODE_EMAILS", {"a"}, {}}, false), "Specific emails (a)");
}

}  // namespace
}  // namespace quillo::cli
