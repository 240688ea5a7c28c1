/*
 * Checks how resolve ranks its sources, using a map in place of the real environment and one
 * well-filled project file shared by most tests. A table covers the plain order for site, dir,
 * access and emails. The other tests cover what departs from that order: the file rule that
 * depends on the access source, the optional activate flag and the joining of the file's dir.
 */
#include "config/resolve.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillo::config {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Env = std::map<std::string, std::string, std::less<>>;

// The lambda holds its own copy of the map, so it stays valid when `env` was a temporary, as in
// lookup({}).
EnvLookup lookup(const Env& env) {
  return [env](std::string_view name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
}

// Activate is true and the rule keys are filled, so a test can see each of them being switched off
// or dropped.
const fileCfg kFile{.Site = "file-site",
                    .Dir = "dist",
                    .Access = "emails",
                    .Emails = {"file@example.com"},
                    .Domains = {"acme.com"},
                    .Identity = identityCfg{.Name = "Acme"},
                    .Requests = requestsCfg{.Enabled = true, .ExpiryDays = 7},
                    .Activate = true,
                    .root = "/proj"};

TEST(Resolve, OrderOfSources) {
  struct Case {
    const char* name;
    Env env;
    flagVals flags;
    std::string site, dir, access;
    std::vector<std::string> emails;
  };
  const Case cases[] = {
      {"file only", {}, {}, "file-site", "/proj/dist", "emails", {"file@example.com"}},
      {"environment over file",
       {{"QUILLO_SITE", "env-site"}, {"QUILLO_DIR", "/env"}, {"QUILLO_EMAILS", "x@e.com, y@e.com"}},
       {},
       "env-site",
       "/env",
       "emails",
       {"x@e.com", "y@e.com"}},
      {"options over environment",
       {{"QUILLO_SITE", "env-site"},
        {"QUILLO_DIR", "/env"},
        {"QUILLO_ACCESS", "org"},
        {"QUILLO_EMAILS", "x@e.com"}},
       {.site = "flag-site",
        .dir = "out",
        .access = "public",
        .emails = {"a@e.com,b@e.com", "c@e.com"}},
       "flag-site",
       "out",
       "public",
       {"a@e.com", "b@e.com", "c@e.com"}},
      {"commas-only environment leaves the file's emails",
       {{"QUILLO_EMAILS", " , ,"}},
       {},
       "file-site",
       "/proj/dist",
       "emails",
       {"file@example.com"}},
      {"file emails travel with an access from the command line",
       {},
       {.access = "public"},
       "file-site",
       "/proj/dist",
       "public",
       {"file@example.com"}},
  };
  for (const auto& c : cases) {
    // kFile is passed in every case, so each value that differs from the file's shows a stronger
    // source winning.
    settings s = resolve(lookup(c.env), kFile, c.flags);
    EXPECT_EQ(s.site, c.site) << c.name;
    EXPECT_EQ(s.dir, c.dir) << c.name;
    EXPECT_EQ(s.access, c.access) << c.name;
    EXPECT_EQ(s.emails, c.emails) << c.name;
  }
}

TEST(Resolve, AccessFromOptionOrEnvironmentDropsTheFileRule) {
  // Two rounds: access from the environment alone, then from the flag alone. Either one must be
  // enough to drop the file's rule.
  for (const Env& env : {Env{{"QUILLO_ACCESS", "public"}}, Env{}}) {
    flagVals flags;
    if (env.empty()) flags.access = "org";
    settings s = resolve(lookup(env), kFile, flags);
    EXPECT_THAT(s.domains, IsEmpty());
    EXPECT_FALSE(s.requests.has_value());
    EXPECT_FALSE(s.fileRule);
    ASSERT_TRUE(s.identity.has_value());  // the identity always comes from the file
  }
  // The counterpart with no access given elsewhere: the same file now supplies its domains,
  // requests and rule.
  settings fromFile = resolve(lookup({}), kFile, {});
  EXPECT_THAT(fromFile.domains, ElementsAre("acme.com"));
  ASSERT_TRUE(fromFile.requests.has_value());
  EXPECT_EQ(fromFile.requests->ExpiryDays, 7);
  EXPECT_TRUE(fromFile.fileRule);

  settings flagDomains = resolve(lookup({}), kFile, {.domains = {"x.org"}});
  // Exactly one item, so the flag's domains replace the file's "acme.com" and are not added to it.
  EXPECT_THAT(flagDomains.domains, ElementsAre("x.org"));

  fileCfg plain{.Access = "emails", .Emails = {"a@b.c"}};
  EXPECT_FALSE(resolve(lookup({}), plain, {}).fileRule);  // a plain access only sets new sites
}

TEST(Resolve, ActivateAndNoFile) {
  EXPECT_TRUE(resolve(lookup({}), kFile, {}).activate);
  // The file says true here, so false can only come from the flag that was given.
  EXPECT_FALSE(resolve(lookup({}), kFile, {.activate = false}).activate);
  EXPECT_TRUE(resolve(lookup({}), std::nullopt, {.activate = true}).activate);

  // With no source at all, the inputs stay empty and resolve does not fail.
  settings none = resolve(lookup({}), std::nullopt, {});
  EXPECT_EQ(none.site, "");
  EXPECT_EQ(none.dir, "");
  EXPECT_FALSE(none.fileRule);
  EXPECT_FALSE(none.identity.has_value());
}

TEST(Resolve, FileDirStaysUnderTheFilesFolder) {
  // The joined path is normalized as text, without looking at the disk: "/proj/../sib" becomes
  // "/sib", and "/proj/." becomes "/proj" once its trailing slash is cut.
  for (const auto& [dir, want] :
       std::vector<std::pair<std::string, std::string>>{{"dist", "/proj/dist"},
                                                        {"./site/", "/proj/site"},
                                                        {"/abs", "/proj/abs"},
                                                        {"../sib", "/sib"},
                                                        {".", "/proj"}}) {
    fileCfg f{.Dir = dir, .root = "/proj"};
    EXPECT_EQ(resolve(lookup({}), f, {}).dir, want) << dir;
  }
}

}  // namespace
}  // namespace quillo::config
