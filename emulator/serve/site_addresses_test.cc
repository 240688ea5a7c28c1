/*
 * Pins the exact form of site, preview and mount addresses, then feeds Host headers to the parser,
 * including ones that must name no site. Both tests use literal strings, so a change to the
 * address format shows up here.
 */
#include "emulator/serve/site_addresses.h"

#include <gtest/gtest.h>

namespace quillo::emulator {
namespace {

TEST(SiteAddresses, EverySiteAndPreviewHasAHostOfItsOwn) {
  const std::string base = "http://127.0.0.1:4321";
  EXPECT_EQ(siteURL(base, "launch-notes"), "http://launch-notes.localhost:4321/");
  EXPECT_EQ(previewURL(base, "0F8FDC3E-7b5a-4f3e-9c2d-1a2b3c4d5e6f", "launch-notes"),
            "http://0f8fdc3e7b5a--launch-notes.localhost:4321/");
  EXPECT_EQ(mountURL(base, "shell", "app1"), "http://shell.localhost:4321/app1/");
  // The longest site name still leaves the preview's label within 63 characters.
  std::string longest(40, 'a');
  // The key's 12 characters, the two hyphens and a 40-character name make 54.
  std::string label = previewKey("0f8fdc3e-7b5a-4f3e-9c2d-1a2b3c4d5e6f") + "--" + longest;
  EXPECT_LE(label.size(), 63u);
}

TEST(SiteAddresses, ReadsTheSiteFromTheHostHeader) {
  struct Case {
    std::string host;
    // False means the parser must return nothing; the two names after it are then not compared.
    bool site;
    std::string name, key;
  } cases[] = {
      {"launch-notes.localhost:4321", true, "launch-notes", ""},
      {"Launch-Notes.LOCALHOST:4321", true, "launch-notes", ""},
      {"launch-notes.localhost.:4321", true, "launch-notes", ""},
      {"launch-notes.localhost", true, "launch-notes", ""},
      {"0f8fdc3e7b5a--launch-notes.localhost:4321", true, "launch-notes", "0f8fdc3e7b5a"},
      {"127.0.0.1:4321", false, "", ""},
      {"localhost:4321", false, "", ""},
      {"[::1]:4321", false, "", ""},
      {"", false, "", ""},
      {"a.b.localhost:4321", false, "", ""},
      {".localhost:4321", false, "", ""},
      {"--site.localhost:1", false, "", ""},
      {"key--.localhost:1", false, "", ""},
      {"launch-notes.example.com", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto h = parseSiteHost(c.host);
    // Must stop on a mismatch, since the lines below read the result.
    ASSERT_EQ(h.has_value(), c.site);
    if (!h) continue;
    EXPECT_EQ(h->site, c.name);
    EXPECT_EQ(h->previewKey, c.key);
  }
}

}  // namespace
}  // namespace quillo::emulator
