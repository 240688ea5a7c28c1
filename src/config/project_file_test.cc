/*
 * Runs the project file code against real files in temporary folders and checks the records,
 * errors and warning lines that come back. Folder supplies the files and Warnings collects what
 * the loaders report, so a test can also demand silence. The later tests need no disk: they build
 * fileCfg values directly to check the rule predicates, overlay and the JSON form.
 */
#include "config/project_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillo::config {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A temporary folder that lives as long as the object and is deleted with all its contents at the
// end of the scope.
class Folder {
 public:
  Folder() {
    // A writable array rather than a pointer to a literal, because mkdtemp replaces the X
    // characters in place.
    char tmpl[] = "/tmp/quillo-config-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& text) const {
    fs::path p = path_ / name;
    // Lets `name` contain subfolders.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }

 private:
  fs::path path_;
};

struct Warnings {
  std::vector<std::string> lines;
  // The returned function keeps a pointer to this object, so the object must outlive every call
  // made through it.
  Warn fn() {
    return [this](std::string_view s) { lines.emplace_back(s); };
  }
};

TEST(LoadConfig, FirstReadableFolderWinsAndRootIsItsFolder) {
  // Folder a stays empty, so the search has to move on to b, and the root must name b and not the
  // first folder asked.
  Folder a, b;
  b.write("quillo.json", R"({"site":"from-b","dir":"dist"})");
  Warnings w;
  auto f = loadConfig(w.fn(), {a.path(), b.path()}).value();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Site, "from-b");
  EXPECT_EQ(f->Dir, "dist");
  EXPECT_EQ(f->root, b.path());
  EXPECT_THAT(w.lines, IsEmpty());
  // Finding nothing is a success without a record, not an error.
  EXPECT_FALSE(loadConfig(w.fn(), {a.path()}).value().has_value());
}

// A project file or --config file that is not a regular file stops the run with its name: a
// named pipe would hang it, /dev/zero would fill memory, and passing over a quillo.json would
// deploy without its access rule.
TEST(LoadConfig, OnlyRegularFilesAreRead) {
  struct Case {
    const char* name;
    // The cases below use lambdas without captures, which convert to this plain function pointer.
    void (*make)(const fs::path& p);
    const char* why;
  } cases[] = {
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file (a named pipe)"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file (a device)"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "not a regular file (a folder)"},
      {"a file over the limit",
       [](const fs::path& p) {
         // resize_file needs an existing file, so an empty one is created first.
         std::ofstream{p};
         // 4 << 20 is 4194304 bytes; one more makes the smallest file that is over the limit,
         // without writing out its contents.
         fs::resize_file(p, (4 << 20) + 1);
       },
       "larger than 4 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder later, first;
    // A valid file waits in the second folder. If the bad one were passed over, loading would
    // succeed with site "later" and the test would fail.
    later.write("quillo.json", R"({"site":"later"})");
    c.make(first.path() / "quillo.json");
    Warnings w;
    auto f = loadConfig(w.fn(), {first.path(), later.path()});
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().text(), (first.path() / "quillo.json").string() + ": " + c.why);
    // The same path goes through the other loader, which must give the same error text.
    auto rule = ruleFromConfigFile(first.path() / "quillo.json", w.fn());
    ASSERT_FALSE(rule.has_value());
    EXPECT_EQ(rule.error().text(), (first.path() / "quillo.json").string() + ": " + c.why);
  }
}

TEST(LoadConfig, BrokenOrNonObjectFileIsAnEmptyRecordWithoutWarnings) {
  // One text that does not parse and two that are valid JSON but not objects; all three must end
  // the same way.
  for (const char* text : {"{not json", "[1,2]", "\"site\""}) {
    Folder d;
    d.write("quillo.json", text);
    Warnings w;
    auto f = loadConfig(w.fn(), {d.path()}).value();
    ASSERT_TRUE(f.has_value()) << text;
    fileCfg want;
    // The record is empty except for its root, which must be set even though nothing could be
    // decoded.
    want.root = d.path();
    EXPECT_EQ(*f, want) << text;
    EXPECT_THAT(w.lines, IsEmpty()) << text;
  }
}

TEST(LoadConfig, WarnsAboutUnknownKeysAndStillReadsThemByCase) {
  Folder d;
  // "Site" is there to be both read and warned about, because decoding ignores case and the list
  // of known keys does not. The members "logo" and "days" sit inside known blocks, so only the
  // nested check can find them.
  fs::path p = d.write("quillo.json", R"({
    "Site": "launch", "mounts": {"/app": "x"}, "colour": 1,
    "identity": {"name": "Acme", "logo": "x.png"},
    "requests": {"enabled": true, "days": 3},
    "emails": ["a@example.com"], "activate": true, "settings": {"spa": true}
  })");
  Warnings w;
  auto f = loadConfig(w.fn(), {d.path()}).value();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Site, "launch");
  EXPECT_THAT(f->Emails, ElementsAre("a@example.com"));
  EXPECT_TRUE(f->Activate);
  // The spaces of the source are gone: the reader hands back the value as compact JSON text.
  EXPECT_EQ(f->Settings, R"({"spa":true})");
  ASSERT_TRUE(f->Identity.has_value());
  EXPECT_EQ(f->Identity->Name, "Acme");
  ASSERT_TRUE(f->Requests.has_value());
  EXPECT_TRUE(f->Requests->Enabled);
  const std::string ps = p.string();
  // The order of the warnings is deliberately left open; their number and exact text are not.
  EXPECT_THAT(w.lines,
              UnorderedElementsAre(
                  ps + ": ignoring unknown key \"Site\"", ps + ": ignoring unknown key \"colour\"",
                  ps + ": mounts are not set in a file, ignoring it. Use `quillo mounts add "
                       "<shell> /app1 <site>`.",
                  ps + ": ignoring unknown key \"logo\" in identity",
                  ps + ": ignoring unknown key \"days\" in requests"));
}

TEST(LoadConfig, WrongTypeLeavesOnlyThatFieldEmpty) {
  Folder d;
  // The good "dir" stands between wrong values, which shows that decoding continues after the
  // first type error.
  d.write("quillo.json", R"({"site": 5, "dir": "out", "emails": "a@b.c", "activate": "yes"})");
  Warnings w;
  auto f = loadConfig(w.fn(), {d.path()}).value();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Site, "");
  EXPECT_EQ(f->Dir, "out");
  EXPECT_THAT(f->Emails, IsEmpty());
  EXPECT_FALSE(f->Activate);
}

TEST(RuleFromConfigFile, ReadsAccessKeysAndWarnsOnlyAboutNestedKeys) {
  Folder d;
  // "other" is an unknown top-level key and must stay silent here, while the unknown "x" inside
  // "identity" is reported.
  fs::path p = d.write("cfg.json", R"({"access":"emails","domains":["acme.com"],"other":1,
                                        "identity":{"name":"N","x":1}})");
  Warnings w;
  auto f = ruleFromConfigFile(p, w.fn());
  ASSERT_TRUE(f.has_value()) << f.error().text();
  EXPECT_EQ(f->Access, "emails");
  EXPECT_THAT(f->Domains, ElementsAre("acme.com"));
  // ElementsAre also fixes the number of lines, so a warning about "other" would fail the test.
  EXPECT_THAT(w.lines, ElementsAre(p.string() + ": ignoring unknown key \"x\" in identity"));
}

TEST(RuleFromConfigFile, Failures) {
  Folder d;
  Warnings w;
  // Unlike loadConfig, which treats a missing file as no record, this must be an error that names
  // the file.
  auto missing = ruleFromConfigFile(d.path() / "none.json", w.fn());
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().text(), ::testing::HasSubstr("none.json"));

  fs::path broken = d.write("broken.json", "{");
  auto b = ruleFromConfigFile(broken, w.fn());
  ASSERT_FALSE(b.has_value());
  EXPECT_THAT(b.error().text(), ::testing::StartsWith(broken.string() + ": "));

  // Valid JSON with a string where a list belongs. The message has to name the member as well as
  // the file.
  fs::path typed = d.write("typed.json", R"({"emails": "a@b.c"})");
  auto t = ruleFromConfigFile(typed, w.fn());
  ASSERT_FALSE(t.has_value());
  EXPECT_THAT(t.error().text(), ::testing::StartsWith(typed.string() + ": "));
  EXPECT_THAT(t.error().text(), ::testing::HasSubstr("emails"));
}

TEST(FileCfg, RuleKeys) {
  struct Case {
    const char* name;
    fileCfg f;
    bool ruleKeys, rule;
  };
  // "Policy: Clients" shows that the capital letter and the space after the colon do not stop a
  // policy from being recognised. A default requestsCfg has Enabled false and still counts as a
  // rule key.
  const Case cases[] = {
      {"empty", {}, false, false},
      {"plain access", {.Access = "public"}, false, true},
      {"emails only", {.Emails = {"a@b.c"}}, false, true},
      {"policy", {.Access = "Policy: Clients"}, true, true},
      {"domains", {.Domains = {"acme.com"}}, true, true},
      {"requests", {.Requests = requestsCfg{}}, true, true},
      {"identity is not a rule", {.Identity = identityCfg{.Name = "x"}}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.f.hasRuleKeys(), c.ruleKeys) << c.name;
    EXPECT_EQ(c.f.hasRule(), c.rule) << c.name;
  }
  EXPECT_EQ(siteName(std::nullopt), "");
  EXPECT_EQ(siteName(fileCfg{.Site = "s"}), "s");
}

TEST(Overlay, ExtraFileWinsForAccessKeysOnly) {
  // Every field is set to something other than its default, so a field that overlay loses or
  // wrongly replaces shows up in the comparison.
  const fileCfg project{.Site = "site",
                        .Dir = "dist",
                        .Access = "emails",
                        .Emails = {"a@b.c"},
                        .Domains = {"acme.com"},
                        .Identity = identityCfg{.Name = "Project"},
                        .Requests = requestsCfg{.Enabled = true},
                        .Activate = true,
                        .Settings = "{}",
                        .root = "/work/p"};
  struct Case {
    const char* name;
    std::optional<fileCfg> file;
    fileCfg extra;
    std::optional<fileCfg> want;
  };
  // The expected records start as copies of `project` and change only what overlay may touch;
  // equality then proves the rest was kept.
  fileCfg ruleReplaced = project;
  ruleReplaced.Access = "public";
  ruleReplaced.Emails = {};
  ruleReplaced.Domains = {};
  ruleReplaced.Requests.reset();
  fileCfg identityReplaced = project;
  identityReplaced.Identity = identityCfg{.Name = "Extra"};
  // In the second case the result must stay nullopt and not become an empty record. In the third,
  // the extra file sets only Access of the four rule keys, and the project's emails, domains and
  // requests must vanish with the old access.
  const Case cases[] = {
      {"nothing to lay over", project, {.Site = "other", .Dir = "x", .Activate = false}, project},
      {"nothing over no file", std::nullopt, {.Site = "other"}, std::nullopt},
      {"rule replaces all four keys, site and dir stay",
       project,
       {.Site = "other", .Dir = "elsewhere", .Access = "public", .Settings = "{\"spa\":true}"},
       ruleReplaced},
      {"identity alone keeps the rule",
       project,
       {.Identity = identityCfg{.Name = "Extra"}},
       identityReplaced},
      {"over no file", std::nullopt, {.Domains = {"x.org"}}, fileCfg{.Domains = {"x.org"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay(c.file, c.extra), c.want) << c.name;
}

TEST(FileCfgJSON, KeysInOrderAndEmptyOnesLeftOut) {
  // Activate is false and the lists are empty, so none of them may appear in the text.
  fileCfg f{.Site = "s", .Dir = "dist", .Access = "public", .Settings = R"({"spa":true})"};
  EXPECT_EQ(toJSON(f).dump(),
            R"({"site":"s","dir":"dist","access":"public","settings":{"spa":true}})");
}

}  // namespace
}  // namespace quillo::config
