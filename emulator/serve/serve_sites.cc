// Visitors of deployed sites: GET /s/<site>/<path> serves the site's live deploy (and, under a
// mount's prefix, the mounted site's), GET /p/<deployId>/<path> serves any ready deploy as its
// preview. Files come from the object store by their SHA-256 and are served with the deploy's
// settings: index files of a folder, clean URLs (/about gives about.html), the trailing-slash
// policy, single-page-app fallback, the not-found page, redirects and rewrites, extra headers
// and cache lifetimes; Markdown pages are shown as HTML when renderMarkdown is on.
//
// A site that is not public is served only to a request whose bearer token belongs to someone
// its access rule lets in (the emulator has no visitor sign-in of its own).
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/html.h"
#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"
#include "emulator/records/deploys.h"
#include "emulator/records/mounts.h"
#include "emulator/records/objects.h"
#include "emulator/records/site_state.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace {

const std::map<std::string, std::string>& mediaTypes() {
  static const std::map<std::string, std::string> kTypes = {
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ics", "text/calendar; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".text", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".vtt", "text/vtt; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".xhtml", "application/xhtml+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
  };
  return kTypes;
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string mediaTypeFor(const std::string& path) {
  auto it = mediaTypes().find(extensionOf(path));
  return it == mediaTypes().end() ? "application/octet-stream" : it->second;
}

// A plain rendering of Markdown: headings, fenced code and paragraphs.
std::string markdownPage(const std::string& title, const std::string& md) {
  std::string body, para;
  bool fence = false;
  auto flush = [&] {
    if (!para.empty()) body += "<p>" + base::htmlEscape(para) + "</p>\n";
    para.clear();
  };
  size_t pos = 0;
  while (pos <= md.size()) {
    size_t nl = md.find('\n', pos);
    std::string line = md.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? md.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("```", 0) == 0) {
      flush();
      body += fence ? "</code></pre>\n" : "<pre><code>";
      fence = !fence;
      continue;
    }
    if (fence) {
      body += base::htmlEscape(line) + "\n";
      continue;
    }
    size_t level = 0;
    while (level < line.size() && level < 6 && line[level] == '#') ++level;
    if (level > 0 && level < line.size() && line[level] == ' ') {
      flush();
      body += fmt::format("<h{0}>{1}</h{0}>\n", level, base::htmlEscape(line.substr(level + 1)));
    } else if (line.find_first_not_of(" \t") == std::string::npos) {
      flush();
    } else {
      para += (para.empty() ? "" : " ") + line;
    }
  }
  flush();
  if (fence) body += "</code></pre>\n";
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + base::htmlEscape(title) +
         "</title></head>\n<body>\n" + body + "</body></html>\n";
}

// An exact path, or a prefix written as /dir/* (which also matches /dir itself).
bool pathMatches(const std::string& pattern, const std::string& path) {
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0) {
    std::string prefix = pattern.substr(0, pattern.size() - 1);
    return path.rfind(prefix, 0) == 0 || path + "/" == prefix;
  }
  return pattern == path;
}

void plainStatus(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

bool mayOpen(Server& s, const httplib::Request& req, httplib::Response& res, const Site& site) {
  if (site.access.mode == "MODE_PUBLIC" && site.policyID.empty()) return true;
  if (req.get_header_value("Authorization").empty()) {
    plainStatus(res, 401, "This site isn't public. Send the bearer token of someone it lets in.");
    return false;
  }
  auto p = authenticate(s, req, res);
  if (!p) return false;
  const User& u = p->user;
  bool inTenant = u.personalTenant == site.tenantID || isMember(s.store(), site.tenantID, u.id);
  bool ok = inTenant;
  if (site.access.mode == "MODE_SIGNED_IN") ok = true;
  if (site.access.mode == "MODE_EMAILS") {
    std::string email = u.email;
    std::transform(email.begin(), email.end(), email.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string domain = email.substr(email.find('@') + 1);
    ok = ok ||
         std::find(site.access.emails.begin(), site.access.emails.end(), email) !=
             site.access.emails.end() ||
         std::find(site.access.domains.begin(), site.access.domains.end(), domain) !=
             site.access.domains.end();
  }
  if (!ok) plainStatus(res, 403, "This site doesn't let you in.");
  return ok;
}

class DeployServer {
 public:
  DeployServer(Server& s, const Deploy& d, std::string root) : s_(s), root_(std::move(root)) {
    std::string source;
    settings_ = deployServing(s.store(), d, source);
    for (auto& f : deployFiles(s.store(), d.id)) files_.emplace(f.path, f);
  }

  // `rel` starts with "/".
  void serve(const std::string& rel, httplib::Response& res) {
    if (rel.find("/../") != std::string::npos || rel.find("/./") != std::string::npos ||
        rel.ends_with("/..") || rel.ends_with("/.")) {
      return notFound(res);
    }
    for (const auto& r : settings_.redirects) {
      if (!pathMatches(r.from, rel)) continue;
      if (r.status == 200) {
        if (r.to.size() > 1 && has(r.to.substr(1))) return file(r.to.substr(1), 200, res);
        return notFound(res);
      }
      return redirect(res, r.status, r.to.starts_with("/") ? root_ + r.to : r.to);
    }
    std::string p = rel.substr(1);
    bool slash = p.empty() || p.back() == '/';
    std::string bare = slash && !p.empty() ? p.substr(0, p.size() - 1) : p;
    const std::string& ts = settings_.trailingSlash;
    if (slash) {
      if (!p.empty() && ts == "TRAILING_SLASH_REMOVE" &&
          (indexOf(bare + "/") || (settings_.cleanUrls && has(bare + ".html")))) {
        return redirect(res, 301, root_ + "/" + bare);
      }
      if (auto idx = indexOf(p)) return file(*idx, 200, res);
      if (!p.empty() && settings_.cleanUrls && has(bare + ".html")) {
        return file(bare + ".html", 200, res);
      }
      if (!p.empty() && has(bare) && ts != "TRAILING_SLASH_ADD") return file(bare, 200, res);
      return notFound(res);
    }
    if (has(p)) return file(p, 200, res);
    if (auto idx = indexOf(p + "/")) {
      if (ts == "TRAILING_SLASH_REMOVE") return file(*idx, 200, res);
      return redirect(res, 301, root_ + rel + "/");
    }
    if (settings_.cleanUrls && has(p + ".html")) {
      if (ts == "TRAILING_SLASH_ADD") return redirect(res, 301, root_ + rel + "/");
      return file(p + ".html", 200, res);
    }
    return notFound(res);
  }

 private:
  bool has(const std::string& path) const { return files_.count(path) > 0; }

  // The first index file of the folder `dir` ("" or ending in "/").
  std::optional<std::string> indexOf(const std::string& dir) const {
    for (const auto& name : settings_.index) {
      if (has(dir + name)) return dir + name;
    }
    return std::nullopt;
  }

  void redirect(httplib::Response& res, int status, const std::string& to) {
    res.status = status;
    res.set_header("Location", to);
    res.set_content("", "text/plain");
  }

  void notFound(httplib::Response& res) {
    if (settings_.spa) {
      if (auto idx = indexOf("")) return file(*idx, 200, res);
    }
    if (!settings_.notFound.empty() && has(settings_.notFound)) {
      return file(settings_.notFound, 404, res);
    }
    plainStatus(res, 404, "404 page not found");
  }

  void file(const std::string& path, int status, httplib::Response& res) {
    const DeployFile& f = files_.at(path);
    auto content = readBlob(s_, f.sha256);
    if (!content) return plainStatus(res, 502, "The content of this file isn't held.");
    res.status = status;
    std::string rel = "/" + path;
    for (const auto& h : settings_.headers) {
      if (!pathMatches(h.path, rel)) continue;
      for (const auto& [k, v] : h.set) res.set_header(k, v);
    }
    for (const auto& c : settings_.cache) {
      if (!pathMatches(c.path, rel)) continue;
      res.set_header("Cache-Control", fmt::format("public, max-age={}{}", c.maxAge,
                                                  c.immutable ? ", immutable" : ""));
      break;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    if (settings_.renderMarkdown && extensionOf(path) == ".md") {
      res.set_content(markdownPage(path, *content), "text/html; charset=utf-8");
      return;
    }
    res.set_content(*content, mediaTypeFor(path));
  }

  Server& s_;
  std::string root_;
  ServingSettings settings_;
  std::map<std::string, DeployFile> files_;
};

void serveSite(Server& s, const httplib::Request& req, httplib::Response& res) {
  std::string name = req.matches[1];
  std::string rel = req.matches[2];
  auto site = siteByName(s.store(), name);
  if (!site) return plainStatus(res, 404, "There is no site " + quote(name) + " here.");
  std::string root = "/s/" + site->name;
  if (rel.empty()) return void(res.set_redirect(root + "/", 301));
  // A mounted site answers under its prefix.
  size_t end = rel.find('/', 1);
  std::string first = rel.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  for (const Mount& m : mountsOf(s.store(), site->id)) {
    if (m.prefix != first) continue;
    auto r = s.store().one("SELECT name FROM sites WHERE site_id = ?1", {m.siteID});
    auto mounted = r ? siteByName(s.store(), r->text(0)) : std::nullopt;
    if (!mounted) break;
    root += "/" + m.prefix;
    if (end == std::string::npos) return void(res.set_redirect(root + "/", 301));
    site = mounted;
    rel = rel.substr(end);
    break;
  }
  if (!mayOpen(s, req, res, *site)) return;
  if (site->serving != kServingOK) {
    std::string why = site->blockedReason.empty() ? "" : " " + site->blockedReason;
    return plainStatus(res, 503, "This site is not being served." + why);
  }
  if (site->liveDeployID.empty()) return plainStatus(res, 404, "Nothing is live on this site yet.");
  auto d = deployOf(s.store(), site->id, site->liveDeployID);
  if (!d) return plainStatus(res, 404, "Nothing is live on this site yet.");
  DeployServer(s, *d, root).serve(rel, res);
}

void servePreview(Server& s, const httplib::Request& req, httplib::Response& res) {
  std::string id = req.matches[1];
  std::string rel = req.matches[2];
  auto d = deployByID(s.store(), id);
  if (!d || d->state != "STATE_READY") {
    return plainStatus(res, 404, "There is no ready deploy " + quote(id) + " here.");
  }
  auto r = s.store().one("SELECT name FROM sites WHERE site_id = ?1", {d->siteID});
  auto site = r ? siteByName(s.store(), r->text(0)) : std::nullopt;
  if (!site) return plainStatus(res, 404, "There is no ready deploy " + quote(id) + " here.");
  std::string root = "/p/" + id;
  if (rel.empty()) return void(res.set_redirect(root + "/", 301));
  if (!mayOpen(s, req, res, *site)) return;
  DeployServer(s, *d, root).serve(rel, res);
}

}  // namespace

void registerDeployServing(Server& s) {
  s.get("/s/([^/]+)(/.*)?", [&s](const auto& req, auto& res) { serveSite(s, req, res); });
  s.get("/p/([^/]+)(/.*)?", [&s](const auto& req, auto& res) { servePreview(s, req, res); });
}

}  // namespace quillo::emulator
