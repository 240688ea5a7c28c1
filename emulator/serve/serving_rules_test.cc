/*
 * Checks what answerRequest decides for one request against a small in-memory deploy: the status,
 * the kind of body, the file or text to send and the headers. Small builders make the requests,
 * lookup answers for the deploy's files, and settings start from defaultServing() before a case's
 * own change is applied. Most rules live in one table run by a single loop. Two shorter tests look
 * at the Brotli and range fields of the answer and at the escaping of Location. No server or disk
 * is involved, so a failure points at the rules themselves.
 */
#include "emulator/serve/serving_rules.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillo::emulator {
namespace {

// A small deploy: sha256 values are stand-ins named after the file.
const std::map<std::string, StoredFile>& deployFiles() {
  // Each value holds the hash that becomes the ETag, the size that range answers count against,
  // and whether a Brotli form is held. The cases lean on the differences: css/style.css has a
  // Brotli form and img/logo.png has none, and notes/ has a README.md but no index.html. Changing
  // an entry can therefore change what several cases prove.
  static const std::map<std::string, StoredFile> kFiles = {
      {"index.html", {"h-index", 120, true}},
      {"about.html", {"h-about", 90, true}},
      {"docs/index.html", {"h-docs", 80, false}},
      {"docs/guide.html", {"h-guide", 70, false}},
      {"css/style.css", {"h-css", 500, true}},
      {"img/logo.png", {"h-png", 234, false}},
      {"app/index.html", {"h-app", 60, false}},
      {"notes/README.md", {"h-readme", 40, false}},
      {"site.webmanifest", {"h-manifest", 30, false}},
      {"data.unknownext", {"h-data", 1000, false}},
      {"404.html", {"h-404", 50, false}},
  };
  return kFiles;
}

// Matches the exact deploy path, without a leading slash. "about.html" is found while "about" and
// "/about.html" are not, so a clean URL works only if answerRequest itself asks for the longer
// name.
std::optional<StoredFile> lookup(const std::string& path) {
  auto it = deployFiles().find(path);
  if (it == deployFiles().end()) return std::nullopt;
  return it->second;
}

using Tweak = std::function<void(ServingSettings&)>;
using Headers = std::map<std::string, std::string>;

// One row of the table. Rows are filled by position, so a case that needs a tweak must first write
// out absent, even as {}, and one that needs a root must first write a tweak or nullptr.
struct Case {
  std::string name;
  ServeRequest req;
  int status;
  // Decides how fileOrText is read: against the answer's text for a text body, against its file
  // for a file or Markdown body, and not at all for none.
  BodyKind body;
  std::string fileOrText;  // the served deploy path, or the text body
  // Also requires that each of these names occurs once in the answer, whatever its letter case.
  Headers want;            // headers that must be present with these values
  // Names whose lookup in the answer must give an empty string.
  std::vector<std::string> absent = {};
  // Runs on a fresh copy of the default settings; null leaves the defaults as they are.
  Tweak tweak = nullptr;
  // The prefix a site is mounted under, with a leading slash and no trailing one, such as "/app1".
  // Empty means the site is not mounted.
  std::string root = "";
};

// Builds a request from an address and the four headers the rules read. Any other name in h is
// dropped silently, and the names must be spelled exactly as below because the map compares case.
ServeRequest get(std::string path, Headers h = {}) {
  ServeRequest r;
  r.path = std::move(path);
  // Only the first "?" splits, so "/docs?q=a%20b&x=1" becomes the path "/docs" and the query
  // "q=a%20b&x=1". Nothing is decoded here; the path is taken as already decoded.
  size_t q = r.path.find('?');
  if (q != std::string::npos) {
    // The query must be copied before the path is cut, since resize discards it.
    r.query = r.path.substr(q + 1);
    r.path.resize(q);
  }
  // Indexing the map adds an empty string for a header the case did not give, which is why h is
  // taken by value. An empty field thus stands for a header that was not sent.
  r.acceptEncoding = h["Accept-Encoding"];
  r.ifNoneMatch = h["If-None-Match"];
  r.range = h["Range"];
  r.ifRange = h["If-Range"];
  return r;
}

// A request whose decoded path holds a "?" of its own.
ServeRequest decoded(std::string path) {
  // Filled in directly because get() would split "/blog/a?b c" into the path "/blog/a" and the
  // query "b c".
  ServeRequest r;
  r.path = std::move(path);
  return r;
}

// The same request to a site that is not public.
ServeRequest restricted(ServeRequest r) {
  // Wraps any other builder's request. In the cases below it turns "public" into "private" in
  // Cache-Control and leaves the lifetime alone.
  r.restricted = true;
  return r;
}

// Goes through get() so that a query is split off in the same way, then replaces the method the
// request started with.
ServeRequest method(std::string m, std::string path) {
  ServeRequest r = get(std::move(path));
  r.method = std::move(m);
  return r;
}

const char* kHTML = "text/html; charset=utf-8";

// Pages and folders end in a slash under this policy: "/about" redirects to "/about/", while
// "/css/style.css", a file asked for by name, is served where it is.
void addTrailing(ServingSettings& s) {
  s.trailingSlash = "TRAILING_SLASH_ADD";
}
// The reverse policy: "/docs/" redirects to "/docs", which then serves docs/index.html directly.
// The root has no shorter form and keeps its slash.
void removeTrailing(ServingSettings& s) {
  s.trailingSlash = "TRAILING_SLASH_REMOVE";
}

TEST(ServingRules, AnswersEachRequestAsTheSettingsSay) {
  const BodyKind F = BodyKind::file, N = BodyKind::none, T = BodyKind::text;
  // Rows are grouped by rule, and each changes as little as possible from the defaults, so the
  // setting named in its tweak is what explains the result.
  const std::vector<Case> cases = {
      // Pages, index files and clean URLs under the default settings.
      {"root index",
       get("/"),
       200,
       F,
       "index.html",
       {{"Content-Type", kHTML},
        {"ETag", "\"h-index\""},
        {"Cache-Control", "public, max-age=0, must-revalidate"},
        {"X-Content-Type-Options", "nosniff"}}},
      {"clean url", get("/about"), 200, F, "about.html", {{"Content-Type", kHTML}}},
      {"file name as it stands", get("/about.html"), 200, F, "about.html", {}},
      {"clean url with a slash", get("/docs/guide/"), 200, F, "docs/guide.html", {}},
      {"folder gains its slash", get("/docs"), 301, N, "", {{"Location", "/docs/"}}},
      {"query kept on the slash redirect",
       get("/docs?q=a%20b&x=1"),
       301,
       N,
       "",
       {{"Location", "/docs/?q=a%20b&x=1"}}},
      {"folder index", get("/docs/"), 200, F, "docs/index.html", {}},
      {"file asked as a folder",
       get("/css/style.css/"),
       301,
       N,
       "",
       {{"Location", "/css/style.css"}}},
      {"clean urls off",
       get("/about"),
       404,
       F,
       "404.html",
       {},
       {},
       [](ServingSettings& s) { s.cleanUrls = false; }},
      // Not found, the not-found page and the single-page fallback.
      {"not-found page",
       get("/nothing/here"),
       404,
       F,
       "404.html",
       {{"Content-Type", kHTML}, {"Cache-Control", "no-store"}}},
      {"no not-found page",
       get("/nothing"),
       404,
       T,
       "404 page not found\n",
       {{"Content-Type", "text/plain; charset=utf-8"}},
       {},
       [](ServingSettings& s) { s.notFound = "missing.html"; }},
      {"single-page fallback",
       get("/app/route/42"),
       200,
       F,
       "index.html",
       {},
       {},
       [](ServingSettings& s) { s.spa = true; }},
      // The trailing-slash policies.
      {"add: clean url gains a slash",
       get("/about"),
       301,
       N,
       "",
       {{"Location", "/about/"}},
       {},
       addTrailing},
      {"add: page with its slash", get("/about/"), 200, F, "about.html", {}, {}, addTrailing},
      {"add: a file keeps its name",
       get("/css/style.css"),
       200,
       F,
       "css/style.css",
       {},
       {},
       addTrailing},
      {"remove: folder drops its slash",
       get("/docs/"),
       301,
       N,
       "",
       {{"Location", "/docs"}},
       {},
       removeTrailing},
      {"remove: folder without slash",
       get("/docs"),
       200,
       F,
       "docs/index.html",
       {},
       {},
       removeTrailing},
      {"remove: page drops its slash",
       get("/about/"),
       301,
       N,
       "",
       {{"Location", "/about"}},
       {},
       removeTrailing},
      {"remove: root keeps its slash", get("/"), 200, F, "index.html", {}, {}, removeTrailing},
      // Redirects and rewrites, in order, with their status.
      {"redirect",
       get("/notes"),
       301,
       N,
       "",
       {{"Location", "/"}},
       {},
       [](ServingSettings& s) {
         // The deploy also holds notes/README.md, so "/notes" names a folder too. A Location of
         // "/" shows that the rule is applied before the folder would gain its slash.
         s.redirects = {{"/notes", "/", 301}};
       }},
      {"first matching redirect wins",
       get("/old"),
       302,
       N,
       "",
       {{"Location", "/about"}},
       {},
       [](ServingSettings& s) {
         // Both rules match "/old". The status 302 and the target "/about" can only come from the
         // first, so the order of the list matters.
         s.redirects = {{"/old", "/about", 302}, {"/old", "/", 301}};
       }},
      {"prefix redirect carries the rest",
       get("/blog/2024/post"),
       308,
       N,
       "",
       {{"Location", "/news/2024/post"}},
       {},
       [](ServingSettings& s) {
         // The star in the source takes "2024/post", and the star in the target is replaced by it,
         // giving "/news/2024/post".
         s.redirects = {{"/blog/*", "/news/*", 308}};
       }},
      {"carried rest never names another host",
       get("/o//evil.example/x"),
       301,
       N,
       "",
       {{"Location", "/evil.example/x"}},
       {},
       [](ServingSettings& s) {
         // The star takes "/evil.example/x", which placed after the target's "/" would give
         // "//evil.example/x". Browsers read a leading "//" as the start of a host name, so the
         // two slashes must become one.
         s.redirects = {{"/o/*", "/*", 301}};
       }},
      {"carried rest is escaped, the target is not",
       decoded("/blog/a?b c"),
       308,
       N,
       "",
       {{"Location", "https://example.com/news?tag=x/a%3Fb%20c"}},
       {},
       [](ServingSettings& s) {
         // The star takes "a?b c", which becomes "a%3Fb%20c". The "?" written in the target stays
         // as it is, because there it really starts a query; escaping the whole result would break
         // the rule's own address.
         s.redirects = {{"/blog/*", "https://example.com/news?tag=x/*", 308}};
       }},
      {"target keeps its query",
       get("/q"),
       302,
       N,
       "",
       {{"Location", "/search?x=1"}},
       {},
       [](ServingSettings& s) {
         // The "?" belongs to the target and must reach Location unescaped, even though the
         // request has no query.
         s.redirects = {{"/q", "/search?x=1", 302}};
       }},
      {"rewrite carries the rest",
       get("/pages/guide.html"),
       200,
       F,
       "docs/guide.html",
       {},
       {},
       [](ServingSettings& s) {
         // Status 200 marks a rewrite: the star takes "guide.html", the lookup moves to
         // docs/guide.html, and the visitor gets the file rather than a redirect.
         s.redirects = {{"/pages/*", "/docs/*", 200}};
       }},
      {"redirect to another site",
       get("/away"),
       307,
       N,
       "",
       {{"Location", "https://example.com/x"}},
       {},
       [](ServingSettings& s) {
         // A target with a scheme and host goes into Location as written.
         s.redirects = {{"/away", "https://example.com/x", 307}};
       }},
      {"rewrite serves the target",
       get("/app/deep/link"),
       200,
       F,
       "app/index.html",
       {},
       {},
       [](ServingSettings& s) {
         // With no star in the target, the matched "deep/link" is dropped and every address under
         // "/app/" serves the same file.
         s.redirects = {{"/app/*", "/app/index.html", 200}};
       }},
      {"rewrite to a missing file",
       get("/gone"),
       404,
       F,
       "404.html",
       {},
       {},
       [](ServingSettings& s) {
         // The rule's 200 is not a promise: when its target is missing, the answer is the usual
         // not-found page with status 404.
         s.redirects = {{"/gone", "/nope.html", 200}};
       }},
      // A mounted site keeps every address under its prefix.
      {"mount: slash after the prefix",
       get(""),
       301,
       N,
       "",
       {{"Location", "/app1/"}},
       {},
       nullptr,
       "/app1"},
      {"mount: folder redirect",
       get("/docs"),
       301,
       N,
       "",
       {{"Location", "/app1/docs/"}},
       {},
       nullptr,
       "/app1"},
      {"mount: redirect rule",
       get("/notes"),
       301,
       N,
       "",
       {{"Location", "/app1/"}},
       {},
       [](ServingSettings& s) {
         // The rule is written without the mount prefix and matched against the path below it. The
         // prefix is put back only in Location, so the target "/" becomes "/app1/".
         s.redirects = {{"/notes", "/", 301}};
       },
       "/app1"},
      {"mount: page", get("/about"), 200, F, "about.html", {}, {}, nullptr, "/app1"},
      // Extra headers and cache lifetimes.
      {"header rule on a page and on the not-found page",
       get("/nothing"),
       404,
       F,
       "404.html",
       {{"X-Frame-Options", "DENY"}},
       {},
       [](ServingSettings& s) {
         // Matched against the requested "/nothing", which has no file, so header rules have to be
         // applied to the 404 answer as well.
         s.headers = {{"/*", {{"X-Frame-Options", "DENY"}}}};
       }},
      {"header rule by the served file",
       get("/about"),
       200,
       F,
       "about.html",
       {{"X-Page", "about"}},
       {},
       [](ServingSettings& s) {
         // The visitor asked for "/about", yet the rule names "/about.html". A rule may match the
         // file that is served as well as the address.
         s.headers = {{"/about.html", {{"X-Page", "about"}}}};
       }},
      {"later header rule wins",
       get("/about"),
       200,
       F,
       "about.html",
       {{"X-Page", "two"}},
       {},
       [](ServingSettings& s) {
         // Both rules match, and "X-Page" and "x-page" are one header. The second value must
         // replace the first instead of being sent beside it, which the count in the loop below
         // confirms.
         s.headers = {{"/*", {{"X-Page", "one"}}}, {"/about", {{"x-page", "two"}}}};
       }},
      {"first cache rule wins",
       get("/img/logo.png"),
       200,
       F,
       "img/logo.png",
       {{"Cache-Control", "public, max-age=86400, immutable"}, {"Content-Type", "image/png"}},
       {},
       [](ServingSettings& s) {
         s.cache = {{"/img/*", 86400, true}, {"/*", 60, false}};
       }},
      {"a site that is not public is kept by the visitor alone",
       restricted(get("/about")),
       200,
       F,
       "about.html",
       {{"Cache-Control", "private, max-age=0, must-revalidate"}}},
      {"cache rule on a site that is not public",
       restricted(get("/img/logo.png")),
       200,
       F,
       "img/logo.png",
       {{"Cache-Control", "private, max-age=86400, immutable"}},
       {},
       [](ServingSettings& s) {
         // The age of 86400 and "immutable" are kept from the rule; only "public" gives way to
         // "private", so shared caches do not store the answer.
         s.cache = {{"/img/*", 86400, true}};
       }},
      {"header rule sets Cache-Control itself",
       get("/about"),
       200,
       F,
       "about.html",
       {{"Cache-Control", "no-cache"}},
       {},
       [](ServingSettings& s) {
         // Would set a lifetime of 60 seconds if the header rule below did not replace the
         // finished Cache-Control value.
         s.cache = {{"/*", 60, false}};
         s.headers = {{"/*", {{"Cache-Control", "no-cache"}}}};
       }},
      {"header rule sets Content-Type in place of the served one",
       get("/css/style.css"),
       200,
       F,
       "css/style.css",
       {{"Content-Type", "text/plain"}, {"Accept-Ranges", "none"}},
       {},
       [](ServingSettings& s) {
         // The lower-case names must replace the served Content-Type and Accept-Ranges, not add
         // second copies under another spelling.
         s.headers = {{"/css/*", {{"accept-ranges", "none"}, {"content-type", "text/plain"}}}};
       }},
      // Content types from the packs' table.
      {"manifest type",
       get("/site.webmanifest"),
       200,
       F,
       "site.webmanifest",
       {{"Content-Type", "application/manifest+json"}}},
      {"unknown type",
       get("/data.unknownext"),
       200,
       F,
       "data.unknownext",
       {{"Content-Type", "application/octet-stream"}}},
      // Markdown.
      {"markdown index rendered",
       get("/notes/"),
       200,
       BodyKind::markdown,
       "notes/README.md",
       {{"Content-Type", kHTML}, {"ETag", "\"h-readme.md\""}}},
      {"markdown sent as it is",
       get("/notes/README.md"),
       200,
       F,
       "notes/README.md",
       {{"Content-Type", "text/markdown; charset=utf-8"}},
       {},
       [](ServingSettings& s) { s.renderMarkdown = false; }},
      // The Brotli form, when the visitor takes it.
      {"brotli taken",
       get("/css/style.css", {{"Accept-Encoding", "gzip, deflate, br"}}),
       200,
       F,
       "css/style.css",
       {{"Content-Encoding", "br"},
        {"Vary", "Accept-Encoding"},
        {"ETag", "\"h-css.br\""},
        {"Content-Type", "text/css; charset=utf-8"}}},
      {"brotli not accepted",
       get("/css/style.css", {{"Accept-Encoding", "gzip"}}),
       200,
       F,
       "css/style.css",
       {{"Vary", "Accept-Encoding"}, {"ETag", "\"h-css\""}},
       {"Content-Encoding"}},
      {"brotli refused by weight",
       get("/css/style.css", {{"Accept-Encoding", "br;q=0, gzip"}}),
       200,
       F,
       "css/style.css",
       {},
       {"Content-Encoding"}},
      {"brotli refused by name despite a star",
       get("/css/style.css", {{"Accept-Encoding", "*, br;q=0"}}),
       200,
       F,
       "css/style.css",
       {},
       {"Content-Encoding"}},
      {"star takes brotli",
       get("/css/style.css", {{"Accept-Encoding", "gzip;q=1, *;q=0.5"}}),
       200,
       F,
       "css/style.css",
       {{"Content-Encoding", "br"}}},
      {"no brotli form held",
       get("/img/logo.png", {{"Accept-Encoding", "br"}}),
       200,
       F,
       "img/logo.png",
       {},
       {"Content-Encoding", "Vary"}},
      // Conditional requests.
      {"etag matches",
       get("/about", {{"If-None-Match", "\"h-about\""}}),
       304,
       N,
       "",
       {{"ETag", "\"h-about\""}},
       {"Content-Type"}},
      {"weak etag in a list matches",
       get("/about", {{"If-None-Match", "\"x\", W/\"h-about\""}}),
       304,
       N,
       "",
       {}},
      {"star matches", get("/about", {{"If-None-Match", "*"}}), 304, N, "", {}},
      {"other etag", get("/about", {{"If-None-Match", "\"h-index\""}}), 200, F, "about.html", {}},
      {"brotli etag needs brotli",
       get("/css/style.css", {{"If-None-Match", "\"h-css.br\""}, {"Accept-Encoding", "br"}}),
       304,
       N,
       "",
       {{"ETag", "\"h-css.br\""}},
       {"Content-Encoding"}},
      {"identity etag does not match the brotli form",
       get("/css/style.css", {{"If-None-Match", "\"h-css\""}, {"Accept-Encoding", "br"}}),
       200,
       F,
       "css/style.css",
       {{"Content-Encoding", "br"}}},
      {"not-found page is never 304",
       get("/nothing", {{"If-None-Match", "*"}}),
       404,
       F,
       "404.html",
       {}},
      // Ranges, always of the raw bytes.
      {"range",
       get("/data.unknownext", {{"Range", "bytes=0-9"}}),
       206,
       F,
       "data.unknownext",
       {{"Content-Range", "bytes 0-9/1000"}, {"Accept-Ranges", "bytes"}}},
      {"open range",
       get("/data.unknownext", {{"Range", "bytes=990-"}}),
       206,
       F,
       "data.unknownext",
       {{"Content-Range", "bytes 990-999/1000"}}},
      {"suffix range",
       get("/data.unknownext", {{"Range", "bytes=-10"}}),
       206,
       F,
       "data.unknownext",
       {{"Content-Range", "bytes 990-999/1000"}}},
      {"range past the end is cut",
       get("/data.unknownext", {{"Range", "bytes=995-5000"}}),
       206,
       F,
       "data.unknownext",
       {{"Content-Range", "bytes 995-999/1000"}}},
      {"range outside the file",
       get("/data.unknownext", {{"Range", "bytes=1000-"}}),
       416,
       N,
       "",
       {{"Content-Range", "bytes */1000"}}},
      {"several ranges get the whole file",
       get("/data.unknownext", {{"Range", "bytes=0-1,5-6"}}),
       200,
       F,
       "data.unknownext",
       {},
       {"Content-Range"}},
      {"range of a brotli file is raw",
       get("/css/style.css", {{"Range", "bytes=0-99"}, {"Accept-Encoding", "br"}}),
       206,
       F,
       "css/style.css",
       {{"Content-Range", "bytes 0-99/500"}},
       {"Content-Encoding"}},
      {"held file is not sent in part",
       get("/data.unknownext", {{"Range", "bytes=0-9"}, {"If-None-Match", "\"h-data\""}}),
       304,
       N,
       "",
       {{"ETag", "\"h-data\""}},
       {"Content-Range"}},
      {"if-range that does not match",
       get("/data.unknownext", {{"Range", "bytes=0-9"}, {"If-Range", "\"old\""}}),
       200,
       F,
       "data.unknownext",
       {},
       {"Content-Range"}},
      // Methods and paths that can't name a file of the deploy.
      {"head", method("HEAD", "/about"), 200, F, "about.html", {{"Content-Type", kHTML}}},
      {"post",
       method("POST", "/about"),
       405,
       T,
       "This address only answers GET and HEAD.\n",
       {{"Allow", "GET, HEAD"}}},
      {"dot-dot", get("/../etc/passwd"), 400, T, "", {}},
      {"dot-dot inside", get("/docs/../about.html"), 400, T, "", {}},
      {"dot", get("/./about.html"), 400, T, "", {}},
      {"trailing dot-dot", get("/docs/.."), 400, T, "", {}},
      {"backslash", get("/docs\\..\\about.html"), 400, T, "", {}},
  };
  // Failed expectations do not stop the loop, so one run reports every broken case under its name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no tweak carries over into the next one.
    ServingSettings settings = defaultServing();
    if (c.tweak) c.tweak(settings);
    ServeAnswer a = answerRequest(settings, c.req, lookup, c.root);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    if (c.body == BodyKind::text) {
      // An empty text means the wording is not checked. The 400 cases use this and pin only the
      // status and the kind of body.
      if (!c.fileOrText.empty()) {
        EXPECT_EQ(a.text, c.fileOrText);
      }
    } else if (c.body != BodyKind::none) {
      // Covers Markdown too: the answer names the source file, such as notes/README.md, and leaves
      // the rendering to whoever sends it.
      EXPECT_EQ(a.file, c.fileOrText);
    }
    for (const auto& [name, value] : c.want) {
      EXPECT_EQ(a.header(name), value) << name;
      // A lookup by name gives one value and would hide a repeated header, so the list itself is
      // counted without regard to case.
      EXPECT_EQ(std::count_if(
                    a.headers.begin(), a.headers.end(),
                    [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; }),
                1)
          << name << " is sent once";
    }
    // An empty string stands for a header that is not there.
    for (const auto& name : c.absent) EXPECT_EQ(a.header(name), "") << name;
  }
}

// Checks the fields that tell the sender which bytes to send. The table above sees only the
// headers, which could promise Brotli or a range while these fields say otherwise.
TEST(ServingRules, SendsTheBrotliFormAndTheRangeItWasAskedFor) {
  ServingSettings s = defaultServing();
  ServeAnswer br = answerRequest(s, get("/css/style.css", {{"Accept-Encoding", "br"}}), lookup, "");
  EXPECT_TRUE(br.brotli);
  // No Range header was sent, so the whole Brotli form is wanted.
  EXPECT_FALSE(br.range);
  ServeAnswer raw = answerRequest(s, get("/css/style.css"), lookup, "");
  // The file has a Brotli form, but without Accept-Encoding it must not be chosen.
  EXPECT_FALSE(raw.brotli);
  ServeAnswer part =
      answerRequest(s, get("/data.unknownext", {{"Range", "bytes=-10"}}), lookup, "");
  // Stops the test here if no range was set, because the next line dereferences it.
  ASSERT_TRUE(part.range);
  // Both ends are inclusive: the last 10 of 1000 bytes start at 1000 - 10 = 990 and end at 999.
  EXPECT_EQ(*part.range, std::make_pair(int64_t{990}, int64_t{999}));
}

// A visitor's path can hold any byte once decoded; none of them may reach a header unescaped.
TEST(ServingRules, LocationsEscapeWhatTheVisitorTyped) {
  ServingSettings s = defaultServing();
  // A deploy of its own with two folders whose names hold awkward bytes. Asking for either without
  // its slash forces the folder redirect, which copies the typed path into Location.
  auto files = [](const std::string& path) -> std::optional<StoredFile> {
    if (path == "a b\r\n/index.html" || path == "ü?#/index.html") return StoredFile{"h", 1};
    return std::nullopt;
  };
  // The space becomes %20, the carriage return %0D and the line feed %0A. Left raw, the last two
  // would end the header line and let the path write headers of its own.
  EXPECT_EQ(answerRequest(s, get("/a b\r\n"), files, "").header("Location"), "/a%20b%0D%0A/");
  ServeRequest r = get("/ü?#");
  // Set again because get() cut the path at its "?", leaving "/ü" and the query "#".
  r.path = "/ü?#";
  // A query arrives as typed, so it can hold a quote or a line feed that must be escaped as well.
  r.query = "x=\"1\"\n";
  // In the path, "ü" becomes its two UTF-8 bytes %C3%BC, and "?" and "#" are escaped because they
  // are part of the name. The "?" before the query stays plain, and so does the "=" inside it.
  EXPECT_EQ(answerRequest(s, r, files, "").header("Location"), "/%C3%BC%3F%23/?x=%221%22%0A");
}

}  // namespace
}  // namespace quillo::emulator
