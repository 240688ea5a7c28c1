/*
 * Checks the access rule and the sign-in identity against exact error texts, so a change of
 * wording in the checks has to be made here too. The rule needs no files and is covered by one
 * table. The image tests share a fixture that gives each test its own temporary folder, with the
 * deployed folder "site" one level down, so that there is a place outside it for paths and links
 * to escape to.
 */
#include "config/access_check.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillo::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(CheckRule, Table) {
  // These values are valid in themselves, so the rows that use them fail only because of what they
  // are combined with.
  const requestsCfg req{.Enabled = true, .ExpiryDays = 3};
  // Two different causes share this message: a name that is empty after trimming and a name of 61
  // bytes.
  const std::string policyMissing =
      "access \"policy:<name>\" needs the name of an access policy (see quillo access policy ls)";
  struct Case {
    const char* name;
    settings s;
    std::string want;  // empty: accepted
  };
  // Each row sets only the fields it is about and leaves the others at their defaults. The pairs
  // at an edge belong together: names of 60 and 61 bytes, and an expiry of 0 and -1 days.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"emails without access", {.emails = {"a@b.c"}}, ""},
      {"policy alone", {.access = "policy:Clients"}, ""},
      {"policy with capital P and blanks", {.access = "Policy:  Clients "}, ""},
      {"policy without a name", {.access = "policy: "}, policyMissing},
      {"policy name of 60 bytes", {.access = "policy:" + std::string(60, 'x')}, ""},
      {"policy name of 61 bytes", {.access = "policy:" + std::string(61, 'x')}, policyMissing},
      {"policy with requests",
       {.access = "policy:Clients", .requests = req},
       "\"requests\" belong to the policy \"Clients\": change them on the policy, not in "
       "quillo.json"},
      {"policy with emails",
       {.access = "policy:Clients", .emails = {"a@b.c"}},
       "the policy \"Clients\" already says who can open the site: remove \"emails\" and "
       "\"domains\", or use a rule of its own"},
      {"policy with domains",
       {.access = "policy:Clients", .domains = {"acme.com"}},
       "the policy \"Clients\" already says who can open the site: remove \"emails\" and "
       "\"domains\", or use a rule of its own"},
      {"unknown word",
       {.access = "friends"},
       "unknown access \"friends\": use public, signed_in, org or emails"},
      {"emails with nobody", {.access = "emails"}, "--access emails needs at least one --email"},
      {"emails with only domains", {.access = "EMAILS", .domains = {"Acme.COM"}}, ""},
      {"domains with public",
       {.access = "public", .domains = {"acme.com"}},
       "\"domains\" only work with access \"emails\""},
      {"a whole address as domain",
       {.access = "emails", .domains = {"ann@acme.com"}},
       "bad domain \"ann@acme.com\": write it like example.com (no @, no subdomain wildcards)"},
      {"wildcard domain",
       {.access = "emails", .domains = {"*.acme.com"}},
       "bad domain \"*.acme.com\": write it like example.com (no @, no subdomain wildcards)"},
      {"single label",
       {.access = "emails", .domains = {"localhost"}},
       "bad domain \"localhost\": write it like example.com (no @, no subdomain wildcards)"},
      {"label ending in dash",
       {.access = "emails", .domains = {"acme-.com"}},
       "bad domain \"acme-.com\": write it like example.com (no @, no subdomain wildcards)"},
      {"deep domain", {.access = "emails", .domains = {"mail.eu.acme-corp.co"}}, ""},
      {"negative expiry",
       {.access = "signed_in", .requests = requestsCfg{.Enabled = true, .ExpiryDays = -1}},
       "requests.expiryDays can't be negative (0 means an approval never ends)"},
      {"zero expiry", {.access = "org", .requests = requestsCfg{.Enabled = true}}, ""},
      {"requests without access",
       {.requests = req},
       "\"requests\" and \"domains\" go with a rule: add \"access\" (emails, signed_in, org or "
       "public), or \"policy:<name>\""},
      {"domains without access",
       {.domains = {"acme.com"}},
       "\"requests\" and \"domains\" go with a rule: add \"access\" (emails, signed_in, org or "
       "public), or \"policy:<name>\""},
  };
  for (const auto& c : cases) {
    // An accepted rule gives an error with an empty text, so one comparison serves both kinds of
    // row.
    Error e = checkRule(c.s);
    EXPECT_EQ(e.text(), c.want) << c.name;
  }
}

// GoogleTest builds a new fixture object for each test, so files made by one test are not seen by
// another.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quillo-images-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "site" / "img");
  }
  // Removes the whole tree, including what lies beside "site". A symbolic link is removed as a
  // link and not followed.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path site() const { return dir_ / "site"; }
  // The content is filler, which is enough because the checks look at an image's name and size and
  // never at its bytes. The parent folder must exist already, as std::ofstream doesn't create
  // folders; SetUp makes "site/img" for this.
  void file(const fs::path& rel, size_t size) {
    std::ofstream(site() / rel, std::ios::binary) << std::string(size, 'x');
  }
  fs::path dir_;
};

TEST_F(Images, PathChecks) {
  file("img/logo.PNG", 10);
  // These two files sit on either side of the icon limit: 65536 bytes is the largest size allowed,
  // and one byte more is refused.
  file("img/at-limit.png", 65536);
  file("img/big.png", 65537);
  file("img/anim.gif", 10);
  file("img/noext", 10);
  file("img/bg.jpeg", 524288);
  // This file lies beside "site" and has an allowed extension and a small size, so only the test
  // for staying inside the folder can refuse it. The rows with ".." and the link both lead to it.
  std::ofstream(dir_ / "secret.png") << "outside";
  fs::create_symlink(dir_ / "secret.png", site() / "img" / "link.png");
  // The temporary name differs from run to run, so the expected texts for a missing file are put
  // together from it.
  const std::string folder = site().string();
  struct Case {
    std::string path;
    const imageKind* kind;
    std::string want;  // error text; empty: accepted
  };
  // Some rows also fix the order of the checks. "img/logo.ico" doesn't exist, yet as a background
  // it is refused for its kind, because the extension is tested before the disk. "/etc/x.png" is
  // refused as outside the folder whether or not it exists.
  const Case cases[] = {
      {"img/logo.PNG", &iconKind(), ""},
      {"./img//logo.PNG", &iconKind(), ""},
      {"img/at-limit.png", &iconKind(), ""},
      {"img/bg.jpeg", &backgroundKind(), ""},
      {"img/big.png", &iconKind(),
       "identity.icon \"img/big.png\" is 64 KB: use an image up to 64 KB"},
      {"img/anim.gif", &iconKind(),
       "identity.icon \"img/anim.gif\": use a png, svg, webp or ico image"},
      {"img/noext", &iconKind(), "identity.icon \"img/noext\": use a png, svg, webp or ico image"},
      {"img/logo.svg", &iconKind(), "identity.icon \"img/logo.svg\": no such file in " + folder},
      {"img/logo.ico", &backgroundKind(),
       "identity.background \"img/logo.ico\": use a png, jpeg or webp image"},
      {"../secret.png", &iconKind(),
       "identity.icon \"../secret.png\": use a path inside the folder you deploy, like "
       "img/logo.png"},
      {"img/../../secret.png", &iconKind(),
       "identity.icon \"img/../../secret.png\": use a path inside the folder you deploy, like "
       "img/logo.png"},
      {"/etc/x.png", &iconKind(),
       "identity.icon \"/etc/x.png\": use a path inside the folder you deploy, like "
       "img/logo.png"},
      {"img/link.png", &iconKind(),
       "identity.icon \"img/link.png\": use a path inside the folder you deploy, like "
       "img/logo.png"},
  };
  for (const auto& c : cases) {
    auto got = imagePath(site(), c.path, *c.kind);
    if (c.want.empty()) {
      // ASSERT ends the test on a mismatch, so the next line never uses a path that isn't there;
      // the branch below does the same before it reads the error.
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().text();
      EXPECT_TRUE(fs::exists(*got)) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error().text(), c.want) << c.path;
    }
  }
  // The folder in the missing-file message is cleaned, without a trailing "/".
  for (const fs::path& typed :
       {fs::path(folder + "/"), fs::path(folder + "/./"), fs::path(folder + "//img/..")}) {
    // The third spelling shows that cleaning alone isn't enough: "site//img/.." becomes "site/",
    // and the slash left at the end still has to be dropped.
    EXPECT_EQ(imagePath(typed, "img/logo.svg", iconKind()).error().text(),
              "identity.icon \"img/logo.svg\": no such file in " + folder)
        << typed;
  }

  // The icon limit's edge in the byte format: one byte over 64 KB still reads as "64 KB".
  file("img/over.ico", 70000);
  // 70000 / 1024 is 68.36, shown with one decimal.
  EXPECT_THAT(iconPath(site(), "img/over.ico").error().text(), HasSubstr("is 68.4 KB"));
}

TEST_F(Images, CheckIdentity) {
  file("img/logo.png", 10);
  file("bg.webp", 10);
  // Two layers are opened here: the check succeeds, and the optional inside it is empty because
  // there was no identity to check.
  EXPECT_FALSE(checkIdentity(settings{}, site()).value().has_value());

  settings s{.identity =
                 identityCfg{.Icon = "img/logo.png", .Background = "bg.webp", .Color = "#0A7a5C"}};
  // 60 characters of a non-Latin script: 180 bytes, still accepted.
  for (int i = 0; i < 60; ++i) s.identity->Name += "日";
  // The colour mixes upper-case and lower-case digits, and the two images lie at different depths
  // of the folder, so one call covers the accepted forms together.
  auto ok = checkIdentity(s, site());
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ((*ok)->Icon, (site() / "img/logo.png").string());
  EXPECT_EQ((*ok)->Background, (site() / "bg.webp").string());
  EXPECT_EQ((*ok)->Name, s.identity->Name);
  EXPECT_EQ(s.identity->Icon, "img/logo.png");  // the input is not changed

  struct Case {
    const char* name;
    identityCfg id;
    std::string want;
  };
  // Each row has a single bad field, so its message can come from one check only. The image rows
  // need no files, since a wrong extension is refused before the disk is looked at.
  const Case cases[] = {
      {"name of 61", {.Name = std::string(61, 'n')}, "identity.name is up to 60 characters"},
      {"message of 201",
       {.Message = std::string(201, 'm')},
       "identity.message is up to 200 characters"},
      {"colour without #", {.Color = "0a7a5c"}, "identity.color \"0a7a5c\": write it like #0a7a5c"},
      {"short colour", {.Color = "#0a7a5"}, "identity.color \"#0a7a5\": write it like #0a7a5c"},
      {"bad icon",
       {.Icon = "logo.gif"},
       "identity.icon \"logo.gif\": use a png, svg, webp or ico image"},
      {"bad background",
       {.Background = "img/logo.svg"},
       "identity.background \"img/logo.svg\": use a png, jpeg or webp image"},
  };
  for (const auto& c : cases) {
    auto got = checkIdentity(settings{.identity = c.id}, site());
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().text(), c.want) << c.name;
  }
  // The accepted side of the message limit; the table above has the refused side with 201.
  EXPECT_TRUE(
      checkIdentity(settings{.identity = identityCfg{.Message = std::string(200, 'm')}}, site())
          .has_value());
}

}  // namespace
}  // namespace quillo::config
