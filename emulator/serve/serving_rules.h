// How one request to a deployed site is answered, decided from the deploy's serving settings and
// its stored files alone: index files, clean URLs, the trailing-slash policy, redirects and
// rewrites, the single-page fallback, the not-found page, extra headers and cache lifetimes,
// content types, the Brotli form of a file, ETag and If-None-Match, and byte ranges.
//
// The answer names what to send (a stored file in one of its forms, a rendered Markdown page,
// a short text, or nothing); the caller reads the bytes and writes the response. Nothing here
// touches the store or the network, so every rule is checked by a table of (settings, request)
// against (status, headers, body). Pure and thread-safe.
//
// The order in which a path is weighed; the first step that answers ends it:
//  1. Redirects and rewrites, in their order, before any file, so a rule can move a page that
//     still exists. A pattern is an exact path, or "/dir/*", which matches everything below
//     "/dir/" and "/dir" itself. A prefix rule whose target ends in "/*" too carries the rest of
//     the path over. A rewrite (200) serves the named file or, when it is missing, what a missing
//     page gets (step 4); it is never weighed against the rules again.
//  2. The file at the path as it stands.
//  3. Without a trailing slash: a folder with an index file (the first of `index` it holds)
//     gets its slash by 301, or is served as it is under "remove"; with clean URLs, "<path>.html"
//     is served, or gains a slash by 301 under "add". With a trailing slash: the folder's index
//     file, moved to the path without the slash under "remove" (the root keeps it); with clean
//     URLs, "<path>.html", likewise; a file asked for as a folder loses the slash by 301 under
//     every policy. "auto" (and an unset policy) serves both forms of a page.
//  4. A missing page: the root index file with 200 in single-page mode, else the not-found page
//     with 404, else a short text with 404.
// Extra headers come from every header rule whose pattern matches the requested path or the
// served file ("/about" and "/about.html" both reach about.html); a later rule's value wins, and
// a rule's header replaces the one the answer would have had (Content-Type, Cache-Control). The
// first cache rule that matches, by the same test, gives "public, max-age=N[, immutable]";
// without one a page is "public, max-age=0, must-revalidate", and a 404 gets "no-store". A site
// that is not public says "private" in place of "public".
// Redirects carry no rule headers. If-None-Match is weighed before Range; a range is of the raw
// bytes (never the Brotli form), and a request for several ranges gets the whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/records/deploy_settings.h"

namespace quillo::emulator {

// One file of a deploy as the store holds it.
struct StoredFile {
  std::string sha256;   // of the raw content
  int64_t size = 0;     // raw length
  bool brotli = false;  // the store also holds the Brotli stream the pack carried
};

// The file at a path of the deploy ("css/site.css", no leading "/"), or nothing.
using FileLookup = std::function<std::optional<StoredFile>(const std::string& path)>;

struct ServeRequest {
  std::string method = "GET";
  // Decoded, relative to the site's root (a mount's prefix already taken off), starting with
  // "/"; empty only for a mounted site asked for without the slash after its prefix.
  std::string path;
  std::string query;  // the raw query after "?", kept on redirects; empty when none
  std::string acceptEncoding, ifNoneMatch, range, ifRange;
  // The site is not public: what it sends is for the signed-in visitor alone, and no shared
  // cache may keep it.
  bool restricted = false;
};

enum class BodyKind {
  none,      // headers only (redirects, 304, 416)
  file,      // the stored file `file`, in the form `brotli` says, `range` of it when set
  markdown,  // the stored Markdown file `file`, rendered as an HTML page
  text,      // `text` as it stands
};

struct ServeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  BodyKind body = BodyKind::none;
  std::string file;     // the deploy path read for BodyKind::file and ::markdown
  bool brotli = false;  // send the stored Brotli stream as it is (Content-Encoding: br)
  std::optional<std::pair<int64_t, int64_t>> range;  // first and last byte, inclusive
  std::string text;

  // The value of a header (the first one of that name, compared without case), or "".
  std::string header(const std::string& name) const;
};

// The answer to `req` for a deploy served under `root` ("" for a site on its own host name,
// "/<prefix>" for a mounted site), so that every Location it gives stays under that root.
ServeAnswer answerRequest(const ServingSettings& settings, const ServeRequest& req,
                          const FileLookup& files, const std::string& root);

// The media type a stored file is sent with: the packs' table, plus Markdown, which the packs
// leave out of it.
std::string servedMediaType(const std::string& path);

}  // namespace quillo::emulator
