#include "emulator/serve/serving_rules.h"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

#include "base/strings.h"
#include "sitepack/media.h"

namespace quillo::emulator {

namespace {

using base::hasPrefix;
using base::hasSuffix;

constexpr const char* kPlainText = "text/plain; charset=utf-8";

// An exact path, or a prefix written as /dir/* (which also matches /dir itself).
bool pathMatches(const std::string& pattern, const std::string& path) {
  if (hasSuffix(pattern, "/*")) {
    std::string_view prefix(pattern.data(), pattern.size() - 1);
    return hasPrefix(path, prefix) || path + "/" == prefix;
  }
  return pattern == path;
}

// A segment of "." or "..", whether it came encoded or not (the path is already decoded), or a
// byte that no stored path holds: such a path could only ever mean something outside the deploy.
bool unsafePath(const std::string& path) {
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view seg(path.data() + start, end - start);
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

bool safePathByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// A decoded path as it may stand in a Location header: every byte outside the safe set becomes
// %XX, so no line break, "?" or "#" of the visitor's path reaches the header.
std::string encodePath(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (safePathByte(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Text put into a Location header as it stands, except that blanks, control bytes, bytes
// beyond ASCII and the bytes of `extra` are escaped as %XX.
std::string escapeForHeader(std::string_view text, std::string_view extra) {
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || extra.find(static_cast<char>(c)) != std::string_view::npos) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Whether the Accept-Encoding header takes br: its own entry decides, else a "*" entry does.
bool acceptsBrotli(std::string_view header) {
  std::optional<bool> br, any;
  for (const std::string& item : base::splitList(header)) {
    std::string_view v = item;
    size_t semi = v.find(';');
    std::string coding = base::toLower(base::trimSpace(v.substr(0, semi)));
    if (coding != "br" && coding != "*") continue;
    bool takes = true;
    if (semi != std::string_view::npos) {
      std::string params = base::toLower(v.substr(semi + 1));
      size_t q = params.find("q=");
      if (q != std::string::npos) {
        std::string_view num = base::trimSpace(std::string_view(params).substr(q + 2));
        // q=0, q=0.0, q=0.000 refuse the coding; any other weight accepts it.
        takes = num.empty() || num.find_first_not_of("0.") != std::string_view::npos;
      }
    }
    (coding == "br" ? br : any) = takes;
  }
  return br.value_or(any.value_or(false));
}

bool etagListed(std::string_view header, const std::string& etag) {
  for (const std::string& item : base::splitList(header)) {
    std::string_view v = item;
    if (v == "*") return true;
    if (hasPrefix(v, "W/")) v.remove_prefix(2);
    if (v == etag) return true;
  }
  return false;
}

// A single byte range of "bytes=first-last", "bytes=first-" or "bytes=-suffix" over `size`
// bytes. Nothing when the header asks for no single range (then the whole file is sent);
// {-1,-1} when the range lies outside the file.
std::optional<std::pair<int64_t, int64_t>> byteRange(std::string_view header, int64_t size) {
  header = base::trimSpace(header);
  if (!hasPrefix(header, "bytes=")) return std::nullopt;
  std::string_view bounds = base::trimSpace(header.substr(6));
  if (bounds.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = bounds.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view t, int64_t& v) {
    t = base::trimSpace(t);
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size() && v >= 0;
  };
  std::string_view a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
  int64_t first = 0, last = 0;
  if (base::trimSpace(a).empty()) {
    int64_t suffix = 0;
    if (!number(b, suffix)) return std::nullopt;
    if (suffix == 0 || size == 0) return std::make_pair(int64_t{-1}, int64_t{-1});
    first = suffix >= size ? 0 : size - suffix;
    return std::make_pair(first, size - 1);
  }
  if (!number(a, first)) return std::nullopt;
  if (base::trimSpace(b).empty()) {
    last = size - 1;
  } else if (!number(b, last) || last < first) {
    return std::nullopt;
  }
  if (first >= size) return std::make_pair(int64_t{-1}, int64_t{-1});
  if (last >= size) last = size - 1;
  return std::make_pair(first, last);
}

class Decision {
 public:
  Decision(const ServingSettings& settings, const ServeRequest& req, const FileLookup& files,
           const std::string& root)
      : s_(settings), req_(req), files_(files), root_(root) {}

  ServeAnswer run() {
    if (req_.method != "GET" && req_.method != "HEAD") {
      ServeAnswer a = textAnswer(405, "This address only answers GET and HEAD.");
      a.headers.emplace_back("Allow", "GET, HEAD");
      return a;
    }
    if (req_.path.empty()) return redirect(301, root_ + "/", true);
    if (req_.path[0] != '/' || unsafePath(req_.path)) {
      return textAnswer(400, "This address has a \".\" or \"..\" segment, which no file has.");
    }
    const std::string& rel = req_.path;
    for (const auto& r : s_.redirects) {
      if (!pathMatches(r.from, rel)) continue;
      std::string to = r.to, rest;
      // A prefix rule whose target is a prefix too carries the rest of the path over. Empty
      // segments at its start name nothing, and kept they would turn "/" + rest into an address
      // on another host ("//elsewhere.example").
      if (hasSuffix(r.from, "/*") && hasSuffix(to, "/*")) {
        if (rel.size() >= r.from.size() - 1) rest = rel.substr(r.from.size() - 1);
        rest.erase(0, rest.find_first_not_of('/'));
        to.pop_back();
      }
      if (r.status == 200) {
        std::string target = (to + rest).substr(1);
        if (auto f = find(target)) return file(target, *f, 200);
        return notFound();
      }
      return ruleRedirect(r.status, hasPrefix(to, "/") ? root_ + to : to, rest);
    }
    std::string p = rel.substr(1);
    const bool slash = p.empty() || p.back() == '/';
    const std::string& ts = s_.trailingSlash;
    const bool add = ts == "TRAILING_SLASH_ADD", remove = ts == "TRAILING_SLASH_REMOVE";
    if (!slash) {
      if (auto f = find(p)) return file(p, *f, 200);
      if (auto idx = indexOf(p + "/")) {
        if (remove) return file(idx->first, idx->second, 200);
        return redirect(301, root_ + rel + "/", true);
      }
      if (s_.cleanUrls) {
        if (auto f = find(p + ".html")) {
          if (add) return redirect(301, root_ + rel + "/", true);
          return file(p + ".html", *f, 200);
        }
      }
      return notFound();
    }
    std::string bare = p.empty() ? p : p.substr(0, p.size() - 1);
    if (auto idx = indexOf(p)) {
      if (remove && !p.empty()) return redirect(301, root_ + "/" + bare, true);
      return file(idx->first, idx->second, 200);
    }
    if (p.empty()) return notFound();
    if (s_.cleanUrls) {
      if (auto f = find(bare + ".html")) {
        if (remove) return redirect(301, root_ + "/" + bare, true);
        return file(bare + ".html", *f, 200);
      }
    }
    // A file asked for as if it were a folder: its relative links only work without the slash.
    if (find(bare)) return redirect(301, root_ + "/" + bare, true);
    return notFound();
  }

 private:
  std::optional<StoredFile> find(const std::string& path) const {
    if (path.empty()) return std::nullopt;
    return files_(path);
  }

  // The first index file of the folder `dir` ("" or ending in "/").
  std::optional<std::pair<std::string, StoredFile>> indexOf(const std::string& dir) const {
    for (const auto& name : s_.index) {
      if (auto f = find(dir + name)) return std::make_pair(dir + name, *f);
    }
    return std::nullopt;
  }

  ServeAnswer textAnswer(int status, const std::string& text) const {
    ServeAnswer a;
    a.status = status;
    a.body = BodyKind::text;
    a.text = text + "\n";
    a.headers.emplace_back("Content-Type", kPlainText);
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return a;
  }

  // A redirect to `to`, a path of this site; `keepQuery` carries the visitor's query over, as a
  // redirect of the same page should.
  ServeAnswer redirect(int status, const std::string& to, bool keepQuery) const {
    std::string location = encodePath(to);
    if (keepQuery && !req_.query.empty())
      location += "?" + escapeForHeader(req_.query, "\"<>\\^`{|}#");
    return locationAnswer(status, location);
  }

  // A redirect rule's answer: its target as the site's owner wrote it (a query or fragment in it
  // stays one), followed by `rest`, the part of the visitor's path that a prefix rule carries
  // over, which can hold any byte and is escaped.
  ServeAnswer ruleRedirect(int status, const std::string& to, const std::string& rest) const {
    return locationAnswer(status, escapeForHeader(to, "") + encodePath(rest));
  }

  ServeAnswer locationAnswer(int status, std::string location) const {
    // A path of this site that began with "//" would name another host.
    if (hasPrefix(location, "//")) {
      size_t first = location.find_first_not_of('/');
      location.erase(0, (first == std::string::npos ? location.size() : first) - 1);
    }
    ServeAnswer a;
    a.status = status;
    a.headers.emplace_back("Location", location);
    return a;
  }

  ServeAnswer notFound() {
    if (s_.spa) {
      if (auto idx = indexOf("")) return file(idx->first, idx->second, 200);
    }
    if (!s_.notFound.empty()) {
      if (auto f = find(s_.notFound)) return file(s_.notFound, *f, 404);
    }
    ServeAnswer a = textAnswer(404, "404 page not found");
    addRuleHeaders(a, "");
    return a;
  }

  // The extra headers of every rule for the asked path or the served file (a later rule's value
  // wins), then the cache lifetime of the first cache rule that matches, for a file sent as it
  // is; a page sent in place of a missing one is not kept.
  void addRuleHeaders(ServeAnswer& a, const std::string& served) const {
    std::string asked = req_.path, file = "/" + served;
    auto matches = [&](const std::string& pattern) {
      return pathMatches(pattern, asked) || (!served.empty() && pathMatches(pattern, file));
    };
    std::vector<std::pair<std::string, std::string>> extra;
    for (const auto& rule : s_.headers) {
      if (!matches(rule.path)) continue;
      for (const auto& [name, value] : rule.set) {
        bool replaced = false;
        for (auto& [n, v] : extra) {
          if (base::toLower(n) == base::toLower(name)) {
            v = value;
            replaced = true;
          }
        }
        if (!replaced) extra.emplace_back(name, value);
      }
    }
    const char* scope = req_.restricted ? "private" : "public";
    std::string cache;
    if (a.status != 404) {
      for (const auto& c : s_.cache) {
        if (!matches(c.path)) continue;
        cache = fmt::format("{}, max-age={}{}", scope, c.maxAge, c.immutable ? ", immutable" : "");
        break;
      }
    }
    if (cache.empty()) {
      cache = a.status == 404 ? "no-store" : std::string(scope) + ", max-age=0, must-revalidate";
    }
    // A header rule may set Cache-Control, Content-Type or another header of the answer itself,
    // and then its value is the one sent.
    a.headers.emplace_back("Cache-Control", cache);
    for (auto& h : extra) {
      std::string name = base::toLower(h.first);
      std::erase_if(a.headers, [&](const auto& have) { return base::toLower(have.first) == name; });
      a.headers.push_back(std::move(h));
    }
  }

  ServeAnswer file(const std::string& path, const StoredFile& f, int status) {
    ServeAnswer a;
    a.status = status;
    a.file = path;
    const bool markdown = s_.renderMarkdown && hasSuffix(base::toLower(path), ".md");
    std::string etag;
    if (markdown) {
      a.body = BodyKind::markdown;
      etag = "\"" + f.sha256 + ".md\"";
      a.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    } else {
      a.body = BodyKind::file;
      a.headers.emplace_back("Content-Type", servedMediaType(path));
      std::optional<std::pair<int64_t, int64_t>> range;
      // If-None-Match is weighed before Range: a visitor who holds the whole file already is
      // told so, not sent a part of it.
      const bool brotli = f.brotli && acceptsBrotli(req_.acceptEncoding);
      const bool held =
          !req_.ifNoneMatch.empty() &&
          etagListed(req_.ifNoneMatch, "\"" + f.sha256 + (brotli ? ".br" : "") + "\"");
      if (status == 200 && !held && !req_.range.empty() &&
          (req_.ifRange.empty() || req_.ifRange == "\"" + f.sha256 + "\"")) {
        range = byteRange(req_.range, f.size);
      }
      if (range && range->first < 0) {
        ServeAnswer bad;
        bad.status = 416;
        bad.headers.emplace_back("Content-Range", fmt::format("bytes */{}", f.size));
        return bad;
      }
      if (range) {
        a.status = 206;
        a.range = range;
        a.headers.emplace_back("Content-Range",
                               fmt::format("bytes {}-{}/{}", range->first, range->second, f.size));
      } else {
        a.brotli = brotli;
      }
      etag = "\"" + f.sha256 + (a.brotli ? ".br" : "") + "\"";
      if (a.brotli) a.headers.emplace_back("Content-Encoding", "br");
      if (f.brotli) a.headers.emplace_back("Vary", "Accept-Encoding");
      a.headers.emplace_back("Accept-Ranges", "bytes");
    }
    a.headers.emplace_back("ETag", etag);
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    addRuleHeaders(a, path);
    if (status == 200 && !a.range && !req_.ifNoneMatch.empty() &&
        etagListed(req_.ifNoneMatch, etag)) {
      a.status = 304;
      a.body = BodyKind::none;
      a.brotli = false;
      std::erase_if(a.headers, [](const auto& h) {
        std::string name = base::toLower(h.first);
        return name == "content-type" || name == "content-encoding";
      });
    }
    return a;
  }

  const ServingSettings& s_;
  const ServeRequest& req_;
  const FileLookup& files_;
  const std::string& root_;
};

}  // namespace

std::string ServeAnswer::header(const std::string& name) const {
  std::string want = base::toLower(name);
  for (const auto& [n, v] : headers) {
    if (base::toLower(n) == want) return v;
  }
  return "";
}

std::string servedMediaType(const std::string& path) {
  std::string lower = base::toLower(path);
  size_t slash = lower.rfind('/');
  // A view of `lower` itself: a ternary over the string would make a temporary copy of it.
  std::string_view last = lower;
  if (slash != std::string::npos) last.remove_prefix(slash + 1);
  if (hasSuffix(last, ".md") || hasSuffix(last, ".markdown")) return "text/markdown; charset=utf-8";
  return sitepack::ContentTypeFor(path);
}

ServeAnswer answerRequest(const ServingSettings& settings, const ServeRequest& req,
                          const FileLookup& files, const std::string& root) {
  return Decision(settings, req, files, root).run();
}

}  // namespace quillo::emulator
