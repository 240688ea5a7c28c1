// The JSON forms, the merge with its warnings and messages, and the key=value conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "siteconfig/settings.h"

namespace quillo::siteconfig {
namespace {

// Collects warnings in the order they are given. The function from `fn` holds a pointer to this
// object, so the object must stay in place while the function is in use. Each text is copied,
// since a view need not outlive the call.
struct Warnings {
  std::vector<std::string> lines;
  Warn fn() {
    return [this](std::string_view w) { lines.emplace_back(w); };
  }
};

// Compares the whole text, so key order, the empty lists and the false values are all pinned. The
// defaults have the badge on, yet showBadge appears in neither text because it is not a settable
// key.
TEST(SettingsForms, DisplayFormOfTheDefaults) {
  EXPECT_EQ(settingsJSON(defaultSettings(), IgnoreConfigFiles::yes),
            R"({"index":["index.html","README.md"],"renderMarkdown":true,"cleanUrls":true,)"
            R"("trailingSlash":"auto","spa":false,"notFound":"404.html","redirects":[],)"
            R"("headers":[],"cache":[],"ignoreConfigFiles":false})");
  EXPECT_EQ(settingsJSON(defaultSettings(), IgnoreConfigFiles::no),
            R"({"index":["index.html","README.md"],"renderMarkdown":true,"cleanUrls":true,)"
            R"("trailingSlash":"auto","spa":false,"notFound":"404.html","redirects":[],)"
            R"("headers":[],"cache":[]})");
}

// The record comes from readInput alone, so it starts empty rather than from the defaults: the
// trailing slash shows as "unspecified", and a redirect with status 0 is accepted because nothing
// validates it. maxAge is a 64-bit number and therefore prints as the string "0", while status
// prints as a plain 0.
TEST(SettingsForms, DisplayShowsEveryNestedFieldAndSortsHeaderMaps) {
  auto s =
      readInput(R"({"cache":[{"for":"/a"}],"headers":[{"for":"/*","set":{"b":"2","A":"1","a":"3"}}],
                         "redirects":[{"from":"/x"}]})");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  std::string d = settingsJSON(*s, IgnoreConfigFiles::no);
  EXPECT_NE(d.find(R"("cache":[{"for":"/a","maxAge":"0","immutable":false}])"), std::string::npos)
      << d;
  EXPECT_NE(d.find(R"("headers":[{"for":"/*","set":{"A":"1","a":"3","b":"2"}}])"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find(R"("redirects":[{"from":"/x","to":"","status":0}])"), std::string::npos) << d;
  EXPECT_NE(d.find(R"("trailingSlash":"unspecified")"), std::string::npos) << d;
}

// Turning clean URLs off makes the key vanish instead of printing false, just as spa and
// ignoreConfigFiles are absent at their default of false. The same holds for `immutable` in the
// cache rule.
TEST(SettingsForms, WireFormHoldsOnlyPopulatedFields) {
  SiteSettings s = defaultSettings();
  s.set_clean_urls(false);
  auto* c = s.add_cache();
  // The setter ends in an underscore because `for` is a C++ keyword; the JSON name is still "for".
  c->set_for_("/*");
  c->set_max_age(60);
  EXPECT_EQ(wireJSON(s), R"({"index":["index.html","README.md"],"renderMarkdown":true,)"
                         R"("trailingSlash":"TRAILING_SLASH_AUTO","notFound":"404.html",)"
                         R"("cache":[{"for":"/*","maxAge":"60"}],"showBadge":true})");
}

// The base differs from the defaults on purpose. With the badge off, a merge that began from the
// defaults would be noticed, and with one redirect present, replacing the list can be told from
// appending to it.
TEST(SettingsMerge, Table) {
  SiteSettings base = defaultSettings();
  base.set_show_badge(false);
  base.add_redirects()->set_from("/base");
  base.mutable_redirects(0)->set_to("/b");
  // Validation covers the base's rules as well, and a redirect with status 0 is refused, so the
  // status must be set for any case to succeed.
  base.mutable_redirects(0)->set_status(301);
  struct Case {
    std::map<std::string, std::string> user;
    IgnoreConfigFiles allow;
    // Compared in full. A path in parentheses, as in "(cache[0].immutable)", comes from reading
    // the JSON; a path directly after "settings.", as in "redirects[0].from", comes from
    // validating the merged record.
    std::string wantError;  // empty: success
    // Since false and empty fields are left out, neighbouring keys can prove an absence.
    // `"notFound":"404.html"}` with its closing brace shows that no redirects are left, and
    // `"renderMarkdown":true,"trailingSlash"` shows that cleanUrls became false.
    std::string wantWire;   // a fragment of the merged wire form
    std::vector<std::string> wantWarnings;
  } cases[] = {
      {{{"trailingSlash", R"("Add")"}},
       IgnoreConfigFiles::no,
       "",
       R"("trailingSlash":"TRAILING_SLASH_ADD")",
       {}},
      {{{"trailingSlash", R"("TRAILING_SLASH_REMOVE")"}},
       IgnoreConfigFiles::no,
       "",
       R"("trailingSlash":"TRAILING_SLASH_REMOVE")",
       {}},
      {{{"trailingSlash", "2"}},
       IgnoreConfigFiles::no,
       "",
       R"("trailingSlash":"TRAILING_SLASH_ADD")",
       {}},
      {{{"trailingSlash", "7"}},
       IgnoreConfigFiles::no,
       "L: settings.trailingSlash: unknown value 7",
       "",
       {}},
      {{{"trailingSlash", R"("sometimes")"}},
       IgnoreConfigFiles::no,
       R"(L: settings.trailingSlash: (trailing_slash): invalid value "TRAILING_SLASH_SOMETIMES" for type type.googleapis.com/quillo.api.v1.TrailingSlash)",
       "",
       {}},
      {{{"redirects", R"([{"from":"/a","to":"/b","code":301}])"}},
       IgnoreConfigFiles::no,
       "L: settings.redirects: (redirects[0]) code: Cannot find field.",
       "",
       {}},
      {{{"redirects", R"([{"from":"/a","to":"/b"}])"}},
       IgnoreConfigFiles::no,
       "L: settings.redirects[0].status: 0 must be 200 (rewrite), 301, 302, 307 or 308",
       "",
       {}},
      {{{"redirects", R"([{"from":"a","to":"/b","status":301}])"}},
       IgnoreConfigFiles::no,
       R"(L: settings.redirects[0].from: "a" must start with /)",
       "",
       {}},
      // A list replaces the base's list whole; an empty one leaves none.
      {{{"redirects", R"([{"from":"/n","to":"/m","status":302}])"}},
       IgnoreConfigFiles::no,
       "",
       R"("redirects":[{"from":"/n","to":"/m","status":302}])",
       {}},
      {{{"redirects", "[]"}, {"spa", "true"}},
       IgnoreConfigFiles::no,
       "",
       R"("spa":true,"notFound":"404.html"})",
       {}},
      {{{"cache", R"([{"for":"/*","max_age":"5"}])"}},
       IgnoreConfigFiles::no,
       "",
       R"("cache":[{"for":"/*","maxAge":"5"}])",
       {}},
      // Values the proto3 mapping refuses although the protobuf reader would take them.
      {{{"spa", R"("yes")"}},
       IgnoreConfigFiles::no,
       R"(L: settings.spa: (spa): invalid value "yes" for type TYPE_BOOL)",
       "",
       {}},
      {{{"index", R"("a.html")"}},
       IgnoreConfigFiles::no,
       R"(L: settings.index: (index): invalid value "a.html" for a list)",
       "",
       {}},
      {{{"redirects", R"({"from":"/a","to":"/b","status":301})"}},
       IgnoreConfigFiles::no,
       R"(L: settings.redirects: (redirects): invalid value {"from":"/a","to":"/b","status":301} for a list)",
       "",
       {}},
      {{{"index", R"(["a.html",null])"}},
       IgnoreConfigFiles::no,
       "L: settings.index: (index[1]): null is not allowed in a list",
       "",
       {}},
      {{{"cache", R"([{"for":"/*","immutable":"true"}])"}},
       IgnoreConfigFiles::no,
       R"(L: settings.cache: (cache[0].immutable): invalid value "true" for type TYPE_BOOL)",
       "",
       {}},
      // Warnings: the member is dropped, the rest applies.
      {{{"mounts", "[]"}, {"showBadge", "true"}, {"Spa", "true"}, {"cleanUrls", "false"}},
       IgnoreConfigFiles::no,
       "",
       R"("renderMarkdown":true,"trailingSlash")",
       {"L: ignoring unknown setting \"Spa\"",
        "L: mounts are not set in a file, ignoring it. Use `quillo mounts add <shell> /app1 "
        "<site>`.",
        "L: ignoring unknown setting \"showBadge\""}},
      {{{"ignoreConfigFiles", "true"}},
       IgnoreConfigFiles::no,
       "",
       R"("notFound":"404.html","redirects")",
       {"L: ignoreConfigFiles is changed in the web app or with `quillo settings set`, ignoring it "
        "here"}},
      {{{"ignoreConfigFiles", "true"}},
       IgnoreConfigFiles::yes,
       "",
       R"("ignoreConfigFiles":true})",
       {}},
      {{{"notFound", R"("/x.html")"}},
       IgnoreConfigFiles::no,
       R"(L: settings.notFound: "/x.html" must be a file path inside the site, without a leading slash)",
       "",
       {}},
  };
  for (const auto& c : cases) {
    Warnings w;
    auto got = mergeSettings(base, c.user, "L", c.allow, w.fn());
    // Names the case in failure messages by its first member in map order, so every case needs at
    // least one member.
    std::string first = c.user.begin()->first + "=" + c.user.begin()->second;
    if (c.wantError.empty()) {
      ASSERT_TRUE(got.has_value()) << first << ": " << got.error().text();
      EXPECT_NE(wireJSON(*got).find(c.wantWire), std::string::npos)
          << first << ": " << wireJSON(*got);
      // Holds also for the case whose user members include showBadge as true: that member only
      // causes a warning.
      EXPECT_FALSE(got->show_badge()) << first << ": the base's showBadge is kept";
    } else {
      ASSERT_FALSE(got.has_value()) << first;
      EXPECT_EQ(got.error().text(), c.wantError);
    }
    // Warnings follow the byte order of the names, not the order written in the table: "Spa" comes
    // before "mounts" and "mounts" before "showBadge", as capitals sort first.
    EXPECT_EQ(w.lines, c.wantWarnings) << first;
  }
  EXPECT_EQ(base.redirects_size(), 1) << "the base record is never changed";
}

TEST(SettingsMerge, ParseSettingsStartsFromTheDefaults) {
  Warnings w;
  // Parsing never lets ignoreConfigFiles through, so the member costs one warning and the value
  // stays at the default of false, while spa from the same object is applied.
  auto s = parseSettings(R"({"spa":true,"ignoreConfigFiles":true})", "site/quillo.json", w.fn());
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_TRUE(s->spa());
  EXPECT_TRUE(s->show_badge());
  EXPECT_FALSE(s->ignore_config_files());
  EXPECT_EQ(w.lines.size(), 1u);

  // The first two are valid JSON of the wrong kind and the third does not parse. All must give the
  // same opening, and only the reason after it may differ, so just the start is compared.
  for (const char* bad : {"[1]", "\"x\"", "{broken"}) {
    auto r = parseSettings(bad, "q.json", w.fn());
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().text().starts_with("q.json: settings must be an object: "))
        << r.error().text();
  }
}

TEST(SettingsMerge, SettingsFromFile) {
  auto dir =
      std::filesystem::temp_directory_path() / ("quillo-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& text) {
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the path is handed back for reading.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  Warnings w;
  // "access" sits beside the "settings" member and is therefore not looked at, which is why no
  // warning is expected below.
  auto withMember = write("a.json", R"({"access":"public","settings":{"cleanUrls":false}})");
  auto s = settingsFromFile(withMember, w.fn());
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_FALSE(s->clean_urls());
  EXPECT_TRUE(w.lines.empty());

  // Without a "settings" member the whole file is the settings object: spa is applied, and the two
  // other members are reported with the path as label.
  auto whole = write("b.json", R"({"access":"emails","emails":["a@x.org"],"spa":true})");
  s = settingsFromFile(whole, w.fn());
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_TRUE(s->spa());
  // The full list can be compared because the first file left the collector empty.
  EXPECT_EQ(w.lines, (std::vector<std::string>{whole + ": ignoring unknown setting \"access\"",
                                               whole + ": ignoring unknown setting \"emails\""}));

  auto list = write("c.json", "[]");
  EXPECT_EQ(settingsFromFile(list, w.fn()).error().text(), list + ": not a JSON object");
  // Here the file itself is an object and only its member is not, so the message speaks of the
  // settings; for the bare list above it speaks of the file.
  auto notObject = write("d.json", R"({"settings":[]})");
  EXPECT_EQ(settingsFromFile(notObject, w.fn()).error().text(),
            notObject + ": settings must be an object: not a JSON object");
  auto missing = (dir / "none.json").string();
  EXPECT_EQ(settingsFromFile(missing, w.fn()).error().text(),
            "open " + missing + ": No such file or directory");
  std::filesystem::remove_all(dir);
}

TEST(SettingsValue, KeyValueTextToJson) {
  // Shows what each kind of key accepts. Boolean words come in several spellings, so "T" and "1"
  // give true, but "yes" is refused. An index list is trimmed and its empty items dropped: "
  // index.html , ,README.md " gives two names, and " , " gives null. Rule lists need real JSON, so
  // a member name without quotes fails.
  struct Case {
    const char* key;
    const char* text;
    const char* want;  // the JSON value, or the error
    bool ok;
  } cases[] = {
      {"spa", "true", "true", true},
      {"spa", "T", "true", true},
      {"cleanUrls", "0", "false", true},
      {"renderMarkdown", "False", "false", true},
      {"ignoreConfigFiles", "1", "true", true},
      {"spa", "yes", R"(spa: "yes" is not true or false)", false},
      {"spa", "", R"(spa: "" is not true or false)", false},
      {"index", " index.html , ,README.md ", R"(["index.html","README.md"])", true},
      {"index", " , ", "null", true},
      {"notFound", "errors/404.html", R"("errors/404.html")", true},
      {"trailingSlash", "add", R"("add")", true},
      {"headers", R"([{"for":"/*","set":{"X-A":"a=b"}}])", R"([{"for":"/*","set":{"X-A":"a=b"}}])",
       true},
      {"redirects", "[{from:1}]",
       R"(redirects: give a JSON list, like '[{"from":"/old","to":"/new","status":301}]')", false},
      {"showBadge", "false",
       R"(unknown setting "showBadge": index, renderMarkdown, cleanUrls, trailingSlash, spa, notFound, redirects, headers, cache, ignoreConfigFiles)",
       false},
      {"mounts", "[]",
       R"(unknown setting "mounts": index, renderMarkdown, cleanUrls, trailingSlash, spa, notFound, redirects, headers, cache, ignoreConfigFiles)",
       false},
  };
  for (const auto& c : cases) {
    auto got = jsonValue(c.key, c.text);
    // Stops the test on a mismatch, since the next line reads either the value or the error
    // depending on the outcome.
    ASSERT_EQ(got.has_value(), c.ok) << c.key << "=" << c.text;
    EXPECT_EQ(got ? *got : got.error().text(), c.want) << c.key << "=" << c.text;
  }
}

// Both readers get the same unknown member. The lenient one skips it, nested object and all, and
// still reads spa; the strict one fails the whole text, even though spa itself is fine.
TEST(SettingsValue, SavedSettingsIgnoreUnknownMembers) {
  auto s = readSaved(R"({"spa":true,"futureField":{"x":1}})");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_TRUE(s->spa());
  EXPECT_FALSE(readInput(R"({"spa":true,"futureField":1})").has_value());
}

}  // namespace
}  // namespace quillo::siteconfig
