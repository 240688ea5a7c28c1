/*
 * Pins the inline path check by its exact error texts, so a change in the wording, or in which
 * rule answers first, fails here. The path cleaner is pinned by pairs of input and result. Each
 * test walks one table, so a new case is one more row.
 */
#include "sitepack/inline.h"

#include <gtest/gtest.h>

namespace quillo::sitepack {
namespace {

// The ".." row expects the never-deployed error, not the bad-path one: it equals its cleaned form
// and lacks the "../" prefix, so it gets as far as the dot rule. The ".well-known/.x/y" row shows
// that the exempt folder does not exempt the dot names below it.
TEST(CheckInline, AcceptsPlainPathsAndRefusesTheRest) {
  // Rows put the quoted path before this tail; quoting doubles a backslash.
  const std::string badPath = ": use a relative path with forward slashes, like css/site.css";
  const std::string never = " is never deployed (dotfiles, node_modules and config files stay out)";
  struct Case {
    const char* path;
    std::string error;  // empty: accepted
  } cases[] = {
      {"index.html", ""},
      {"css/site.css", ""},
      {".well-known/security.txt", ""},
      {"KEY.PEM", ""},
      {"a/b/c.d.e", ""},
      {"", "bad path \"\"" + badPath},
      {"/index.html", "bad path \"/index.html\"" + badPath},
      {"css\\site.css", "bad path \"css\\\\site.css\"" + badPath},
      {"./index.html", "bad path \"./index.html\"" + badPath},
      {"a//b.html", "bad path \"a//b.html\"" + badPath},
      {"a/../b.html", "bad path \"a/../b.html\"" + badPath},
      {"a/.", "bad path \"a/.\"" + badPath},
      {"docs/", "bad path \"docs/\"" + badPath},
      {".", "bad path \".\"" + badPath},
      {"../x.html", "bad path \"../x.html\"" + badPath},
      {"..", "..: \"..\"" + never},
      {"assets/.DS_Store", "assets/.DS_Store: \".DS_Store\"" + never},
      {"node_modules/x.js", "node_modules/x.js: \"node_modules\"" + never},
      {"a/.env.local", "a/.env.local: \".env.local\"" + never},
      {"quillo.json", "quillo.json: \"quillo.json\"" + never},
      {"sub/.quilloignore", "sub/.quilloignore: \".quilloignore\"" + never},
      {".git/config", ".git/config: \".git\"" + never},
      {"x/Thumbs.db", "x/Thumbs.db: \"Thumbs.db\"" + never},
      {".well-known/.x/y", ".well-known/.x/y: \".x\"" + never},
      {"certs/server.pem", "refusing to deploy certs/server.pem: it looks like a secret"},
      {"id_rsa", "refusing to deploy id_rsa: it looks like a secret"},
      {"keys/id_ed25519", "refusing to deploy keys/id_ed25519: it looks like a secret"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure report, as the loop goes on after a mismatch.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CheckInline(c.path).text(), c.error);
  }
}

// "../../x" must come back whole: a leading ".." is kept and does not cancel the one before it.
TEST(CheckInline, CleanPathResolvesLikeAPathCleaner) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},         {"a/b", "a/b"},  {"a//b/", "a/b"},  {"./a", "a"},
      {"a/../..", ".."}, {"/../a", "/a"}, {"a/./b/..", "a"}, {"../../x", "../../x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

}  // namespace
}  // namespace quillo::sitepack
