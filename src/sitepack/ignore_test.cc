#include "sitepack/ignore.h"

#include <gtest/gtest.h>

namespace quillo::sitepack {
namespace {

struct Case {
  const char* rules;  // the ignore file
  const char* path;
  bool folder;
  bool out;            // left out?
  const char* reason;  // when left out
};

TEST(Ignore, RulesDecideAsTheTableSays) {
  const Case cases[] = {
      // the default for dotfiles, node_modules and Thumbs.db
      {"", "index.html", false, false, ""},
      {"", ".DS_Store", false, true, "dotfile"},
      {"", ".well-known", true, false, ""},
      {"", ".well-known/security.txt", false, false, ""},
      {"", ".well-known/.hidden", false, true, "dotfile"},
      {"", "a/b/.well-known", true, false, ""},
      {"", "node_modules", true, true, "node_modules"},
      {"", "x/Thumbs.db", false, true, "Thumbs.db"},
      {"", ".git", true, true, "dotfile"},
      // always left out, whatever the rules say
      {"!.env*", ".env", false, true, "environment file"},
      {"!.env*", ".env.production", false, true, "environment file"},
      {"!.env*", ".envrc", false, true, "environment file"},
      {"!.env*", "config/.env", false, true, "environment file"},
      {"!quillo.json", "docs/quillo.json", false, true, "config file"},
      {"", ".quilloignore", false, true, "config file"},
      {"!.git", ".git", true, true, "dotfile"},
      // negation brings back the defaults
      {"!node_modules", "node_modules", true, false, ""},
      {"!.DS_Store", ".DS_Store", false, false, ""},
      // unanchored, anchored, folder-only
      {"*.log", "a.log", false, true, ".quilloignore: *.log"},
      {"*.log", "x/y/a.log", false, true, ".quilloignore: *.log"},
      {"/build", "build", true, true, ".quilloignore: /build"},
      {"/build", "build", false, true, ".quilloignore: /build"},
      {"/build", "src/build", true, false, ""},
      {"build/x", "build/x", false, true, ".quilloignore: build/x"},
      {"build/x", "a/build/x", false, false, ""},
      {"build/", "build", true, true, ".quilloignore: build/"},
      {"build/", "a/build", true, true, ".quilloignore: build/"},
      {"build/", "build", false, false, ""},
      // double stars
      {"assets/**", "assets/a/b.png", false, true, ".quilloignore: assets/**"},
      {"assets/**", "assets", true, false, ""},
      {"docs/**/notes.md", "docs/notes.md", false, true, ".quilloignore: docs/**/notes.md"},
      {"docs/**/notes.md", "docs/a/b/notes.md", false, true, ".quilloignore: docs/**/notes.md"},
      {"a**z", "a/b/z", false, true, ".quilloignore: a**z"},
      // "*" and "?" stay within a component; matching is case-sensitive
      {"a*.txt", "ab/c.txt", false, false, ""},
      {"?.txt", "a.txt", false, true, ".quilloignore: ?.txt"},
      {"?.txt", "ab.txt", false, false, ""},
      {"*.LOG", "a.log", false, false, ""},
      // the last matching rule decides
      {"*.html\n!index.html", "index.html", false, false, ""},
      {"*.html\n!index.html", "a/index.html", false, false, ""},
      {"*.html\n!index.html", "about.html", false, true, ".quilloignore: *.html"},
      {"!index.html\n*.html", "index.html", false, true, ".quilloignore: *.html"},
      // white space: trailing cut, leading kept
      {"*.tmp   ", "a.tmp", false, true, ".quilloignore: *.tmp"},
      {"*.tmp\t\r", "a.tmp", false, true, ".quilloignore: *.tmp"},
      {" *.tmp", "a.tmp", false, false, ""},
      {" *.tmp", " a.tmp", false, true, ".quilloignore:  *.tmp"},
      // no character classes, no escapes, no other regular-expression meaning
      {"[ab].txt", "a.txt", false, false, ""},
      {"[ab].txt", "[ab].txt", false, true, ".quilloignore: [ab].txt"},
      {"a.c", "abc", false, false, ""},
      {"a+(b)|{c}^$", "a+(b)|{c}^$", false, true, ".quilloignore: a+(b)|{c}^$"},
      {"back\\slash", "back\\slash", false, true, ".quilloignore: back\\slash"},
      // comments, blank lines, a bare "/" or "!"
      {"# *.html\n\n/\n!\n", "a.html", false, false, ""},
      {"\\#x", "#x", false, false, ""},
      // a line that does not compile (not UTF-8) is dropped, the others stay
      {"\xff*.txt\n*.log", "a.log", false, true, ".quilloignore: *.log"},
  };
  for (const Case& c : cases) {
    auto rules = parseIgnore(c.rules);
    SCOPED_TRACE(std::string("rules '") + c.rules + "', path '" + c.path + "'");
    EXPECT_EQ(ignored(c.path, c.folder, rules), c.out);
    if (c.out) {
      EXPECT_EQ(reason(c.path, c.folder, rules), c.reason);
    }
  }
}

TEST(Ignore, ParseKeepsTheLineAsWrittenAndItsFlags) {
  auto rules = parseIgnore("# comment\r\n!keep/   \r\n/dist//\n\n*.map");
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].src, "!keep/");
  EXPECT_TRUE(rules[0].neg);
  EXPECT_TRUE(rules[0].dirOnly);
  EXPECT_EQ(rules[1].src, "/dist//");
  EXPECT_FALSE(rules[1].neg);
  EXPECT_TRUE(rules[1].dirOnly);
  EXPECT_EQ(rules[2].src, "*.map");
  EXPECT_FALSE(rules[2].dirOnly);
}

TEST(Ignore, ReasonOfANegatedLastMatchFallsBackToTheDefault) {
  // "!.hidden" matches last but the file is still left out by the first rule at folder level;
  // asked directly, the reason falls through to the default words.
  auto rules = parseIgnore("node_modules\n!node_modules");
  EXPECT_EQ(reason("node_modules", true, rules), "node_modules");
  EXPECT_EQ(reason(".cache", true, parseIgnore("!.cache\n")), "dotfile");
}

}  // namespace
}  // namespace quillo::sitepack
