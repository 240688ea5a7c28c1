/*
 * Pins the stored JSON form of a deploy input by comparing exact text, then decodes that text and
 * expects an equal record. A sparse record shows which members disappear, and a full one shows the
 * order of the members that are written. Renaming or moving a member in toJSON therefore fails
 * here.
 */
#include "config/deploy_input.h"

#include <gtest/gtest.h>

namespace quillo::config {
namespace {

TEST(DeployInputJSON, EmptyMembersLeftOut) {
  deployInput in{.Dir = "/w/dist", .Site = "s"};
  // Create and Live are both false here, yet "live" is written and "create" is not.
  EXPECT_EQ(toJSON(in).dump(), R"({"dir":"/w/dist","site":"s","live":false})");
}

TEST(DeployInputJSON, FullRecordInTableOrderAndBack) {
  deployInput in{.Dir = "/w/dist",
                 .Site = "s",
                 .Tenant = "t-1",
                 .Create = true,
                 .Live = true,
                 .Branch = "main",
                 .Commit = "abc",
                 .Message = "m",
                 .Ref = "r",
                 .Access = "policy:Clients",
                 .NewAccess = "org",
                 .Emails = {"a@b.c"},
                 .AccessSource = "SETTINGS_SOURCE_FOLDER_FILE",
                 .Domains = {"acme.com"},
                 .Identity = identityCfg{.Name = "N", .Icon = "/w/dist/i.png"},
                 .IdentitySource = "SETTINGS_SOURCE_CONFIG_FLAG",
                 .Requests = requestsCfg{.Enabled = true, .ExpiryDays = 0},
                 .Settings = R"({"spa":true})",
                 .SettingsSource = "SETTINGS_SOURCE_FOLDER_FILE"};
  const std::string text = toJSON(in).dump();
  // ExpiryDays is 0, so "requests" holds "enabled" alone. Settings goes in as JSON text and comes
  // out as an object, not as a quoted string.
  EXPECT_EQ(text,
            R"({"dir":"/w/dist","site":"s","tenant":"t-1","create":true,"live":true,)"
            R"("branch":"main","commit":"abc","message":"m","ref":"r","access":"policy:Clients",)"
            R"("newAccess":"org","emails":["a@b.c"],"accessSource":"SETTINGS_SOURCE_FOLDER_FILE",)"
            R"("domains":["acme.com"],"identity":{"name":"N","icon":"/w/dist/i.png"},)"
            R"("identitySource":"SETTINGS_SOURCE_CONFIG_FLAG","requests":{"enabled":true},)"
            R"("settings":{"spa":true},"settingsSource":"SETTINGS_SOURCE_FOLDER_FILE"})");
  deployInput back;
  ASSERT_TRUE(base::decodeJSON(text, back).ok());
  // The comparison covers every member of the struct, so one that is written but not decoded makes
  // the records differ.
  EXPECT_EQ(back, in);
}

}  // namespace
}  // namespace quillo::config
