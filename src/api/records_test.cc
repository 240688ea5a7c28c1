// The records read answers the way the service writes them and write bodies with exactly the
// members each caller sends.
#include <gtest/gtest.h>

#include "api/access.h"
#include "api/deploys.h"
#include "api/domains.h"
#include "api/mounts.h"
#include "api/settings_msgs.h"
#include "api/sites.h"
#include "api/tenants.h"

namespace quillo::api {
namespace {

// Encodes a body as text so that a test compares all its members at once. Members come out in key
// order, not in the order toBody sets them: mountedSite precedes prefix.
std::string body(const base::JsonMap& m) {
  return base::encodeJSON(base::mapToJSON(m));
}

// The two inputs swap the digit-string and number forms between the fields, so both fields are
// read both ways.
TEST(Records, SixtyFourBitCountsFromDigitsOrNumbersAndNullFails) {
  for (const char* text : {R"({"deploys":[{"fileCount":"12","totalBytes":34}]})",
                           R"({"deploys":[{"fileCount":12,"totalBytes":"34"}]})"}) {
    ListDeploysResponse l;
    ASSERT_TRUE(base::decodeJSON(text, l).ok()) << text;
    ASSERT_EQ(l.Deploys.size(), 1u);
    EXPECT_EQ(l.Deploys[0].FileCount, 12);
    EXPECT_EQ(l.Deploys[0].TotalBytes, 34);
  }
  PlanDeployResponse p;
  // A null count makes the whole decode fail instead of reading as 0, unlike a null enumeration,
  // which enumName skips.
  EXPECT_FALSE(base::decodeJSON(R"({"fileCount":null})", p).ok());
}

TEST(Records, AbsentMembersAreDefaultsAndNamesMatchWithoutCase) {
  PlanDeployResponse p;
  // LIVEDEPLOYID fills LiveDeployID although the case differs, and the unknown member with its
  // nested object is passed over without an error.
  ASSERT_TRUE(base::decodeJSON(R"({"LIVEDEPLOYID":"d1","unknown":{"x":1}})", p).ok());
  EXPECT_FALSE(p.SiteExists);
  EXPECT_TRUE(p.Problems.empty());
  EXPECT_EQ(p.LiveDeployID, "d1");
}

TEST(Records, SiteKeepsSettingsAsJsonTextAndMountedInOnlyWhenGiven) {
  GetSiteResponse g;
  ASSERT_TRUE(base::decodeJSON(
                  R"({"site":{"name":"a","settings":{"spa":true,"cache":[{"maxAge":"5"}]},
                      "shown":{"name":"A","defaults":{"name":"B"}}},
                      "role":"SITE_ROLE_OWNER","liveSettingsSource":4})",
                  g)
                  .ok());
  // The text must match exactly: spa stays before cache, and maxAge stays a string.
  EXPECT_EQ(g.Site.Settings, R"({"spa":true,"cache":[{"maxAge":"5"}]})");
  EXPECT_FALSE(g.Site.Mounted.has_value());
  ASSERT_NE(g.Site.Shown.Defaults, nullptr);
  EXPECT_EQ(g.Site.Shown.Defaults->Name, "B");
  EXPECT_EQ(g.Role, "SITE_ROLE_OWNER");
  // The source came as the number 4, which enumName keeps as "4"; the role came as a name and
  // stays one.
  EXPECT_EQ(g.LiveSettingsSource, "4");

  GetSiteResponse none;
  ASSERT_TRUE(
      base::decodeJSON(R"({"site":{"name":"a","mountedIn":{"shellName":"s"}}})", none).ok());
  // An absent settings member leaves empty text, not "null" or "{}".
  EXPECT_TRUE(none.Site.Settings.empty());
  ASSERT_TRUE(none.Site.Mounted.has_value());
  EXPECT_EQ(none.Site.Mounted->ShellName, "s");
}

// Pairs encoded bodies with the exact text expected, so a member that is added, lost or written in
// another form fails the comparison.
TEST(Records, BodiesCarryTheMembersEachCallerSends) {
  // No emails and one domain: the bodies below must show emails as [] and show domains only where
  // they are asked for.
  AccessRule members{kModeMembers, {}, {"x.org"}};
  // Among the cases, a policy ID displaces the access rule when both are set, image bytes travel
  // as base64, and a finish request without hashes writes chunkSha256 as null instead of dropping
  // it.
  struct Case {
    std::string got, want;
  } cases[] = {
      {body(toBody(CreateSiteRequest{"a", {}, {}})), R"({"name":"a"})"},
      {body(toBody(CreateSiteRequest{"a", std::string("p1"), members})),
       R"({"name":"a","policyId":"p1"})"},
      {body(toBody(CreateSiteRequest{"a", {}, members})),
       R"({"access":{"mode":"MODE_MEMBERS","emails":[],"domains":["x.org"]},"name":"a"})"},
      {body(toBody(SetAccessRequest{members, WithDomains::no, {}, {}, ""})),
       R"({"access":{"mode":"MODE_MEMBERS","emails":[]}})"},
      {body(toBody(SetAccessRequest{{}, WithDomains::no, std::string("p1"), {}, ""})),
       R"({"policyId":"p1"})"},
      {body(toBody(SetAccessRequest{
           members, WithDomains::yes, {}, RequestSettings{true, {}, 7}, kSourceFolderFile})),
       R"({"access":{"mode":"MODE_MEMBERS","emails":[],"domains":["x.org"]},)"
       R"("requests":{"enabled":true,"expiryDays":7},"source":"SETTINGS_SOURCE_FOLDER_FILE"})"},
      {body(toBody(SetIdentityRequest{{"Docs", "", "", "", "", "", ""}, ""})),
       R"({"identity":{"name":"Docs","color":"","message":""}})"},
      {body(toBody(UploadSignInIconRequest{"\x89PNG", "a", "background"})),
       R"({"image":"iVBORw==","kind":"background","siteName":"a"})"},
      {body(toBody(FinishDeployRequest{true, {}})), R"({"activate":true,"chunkSha256":null})"},
      {body(toBody(AddMountRequest{"/app1", "b"})), R"({"mountedSite":"b","prefix":"/app1"})"},
      {body(toBody(AddDomainRequest{"Ex.com"})), R"({"domain":"Ex.com"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Records, SettingsTravelAsAJsonValueNotAString) {
  auto u = toBody(UpdateSettingsRequest{R"({"spa":true,"cache":[{"for":"/*","maxAge":"60"}]})"});
  // The settings text has to parse, so this toBody returns a Result that must be checked before it
  // is dereferenced.
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(body(*u), R"({"settings":{"spa":true,"cache":[{"for":"/*","maxAge":"60"}]}})");

  // The size 5000000000 does not fit in 32 bits, so it must stay 64-bit all the way to the text.
  // The expected body has an empty sourceRef but no settings member.
  BeginDeployRequest b{{{"index.html", std::string(64, 'a'), 5000000000}}, "", "m", "", ""};
  auto bb = toBody(b);
  ASSERT_TRUE(bb.has_value());
  EXPECT_EQ(body(*bb), R"({"files":[{"path":"index.html","sha256":")" + std::string(64, 'a') +
                           R"(","size":5000000000}],"message":"m","sourceRef":""})");

  // Only the settings and their source are set; create, live and files must still be sent, as
  // false, false and an empty list.
  PlanDeployRequest p;
  p.Settings = R"({"spa":true})";
  p.SettingsSource = kSourceConfigFlag;
  auto pb = toBody(p);
  ASSERT_TRUE(pb.has_value());
  EXPECT_EQ(body(*pb),
            R"({"create":false,"files":[],"live":false,)"
            R"("settings":{"spa":true},"settingsSource":"SETTINGS_SOURCE_CONFIG_FLAG"})");

  // The same request with text that is not valid JSON must give an error instead of a body.
  p.Settings = "{broken";
  EXPECT_FALSE(toBody(p).has_value());
}

TEST(Records, PolicyJsonShowsEveryMemberWithTheEmptyLook) {
  ListAccessPoliciesResponse l;
  ASSERT_TRUE(base::decodeJSON(
                  R"({"policies":[{"policyId":"p","name":"Clients","rule":{"mode":"MODE_EMAILS",
                      "emails":["a@x.org"]},"requests":{"enabled":true,"expiryDays":30},
                      "siteNames":["s"],"pendingRequests":2}]})",
                  l)
                  .ok());
  ASSERT_EQ(l.Policies.size(), 1u);
  // isDefault, look and domains are missing from the input yet appear with default values, while
  // pendingRequests is given but does not appear.
  EXPECT_EQ(base::encodeJSON(toJSON(l.Policies[0])),
            R"({"policyId":"p","name":"Clients","isDefault":false,)"
            R"("rule":{"mode":"MODE_EMAILS","emails":["a@x.org"],"domains":[]},)"
            R"("look":{"name":"","color":"","message":""},)"
            R"("requests":{"enabled":true,"expiryDays":30},"siteNames":["s"]})");
}

TEST(Records, MountsDomainsAndTenants) {
  ListMountsResponse m;
  ASSERT_TRUE(base::decodeJSON(
                  R"({"mounts":[{"prefix":"app1","siteName":"b","access":{"mode":"MODE_PUBLIC"}}],
                      "limit":"3"})",
                  m)
                  .ok());
  // The size is asserted first because indexing an empty vector is undefined.
  ASSERT_EQ(m.Mounts.size(), 1u);
  EXPECT_EQ(m.Mounts[0].Access.Mode, kModePublic);
  EXPECT_EQ(m.Limit, 3);

  ListDomainsResponse d;
  ASSERT_TRUE(base::decodeJSON(R"({"domains":[{"domain":"ex.com","status":"STATUS_LIVE",
                                   "error":"","warnings":["WARNING_REDIRECT_LOOP"]}]})",
                               d)
                  .ok());
  ASSERT_EQ(d.Domains.size(), 1u);
  EXPECT_EQ(d.Domains[0].Status, "STATUS_LIVE");
  EXPECT_EQ(d.Domains[0].Warnings.size(), 1u);

  ListTenantsResponse t;
  ASSERT_TRUE(
      base::decodeJSON(
          R"({"tenants":[{"tenant":{"tenantId":"t1","slug":"acme","type":"TENANT_TYPE_ORGANIZATION"}}]})",
          t)
          .ok());
  ASSERT_EQ(t.Tenants.size(), 1u);
  // A list entry wraps its tenant in a "tenant" member, hence the extra step to the slug.
  EXPECT_EQ(t.Tenants[0].Tenant.Slug, "acme");
}

}  // namespace
}  // namespace quillo::api
