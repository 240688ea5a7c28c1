// Visitors of deployed sites, told apart from the API by the Host header (site_addresses.h):
// <site>.localhost serves the site's live deploy, and under a mount's prefix the mounted site's;
// <key>--<site>.localhost serves one ready deploy of the site as its preview. What each request
// gets is decided by serving_rules.h from the deploy's settings; this file finds the deploy,
// checks who may open it, and reads the stored bytes.
//
// A site that is not public is served to the people its access rule lets in: a visitor signs in
// through the emulator's sign-in page (visitors.h), and a request with the bearer token of such a
// person is served too. The old addresses on the bare host, /s/<site>/ and /p/<deployId>/, send
// the browser on to the site's own host name.
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/html.h"
#include "base/strings.h"
#include "base/urlesc.h"
#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/records/deploys.h"
#include "emulator/records/mounts.h"
#include "emulator/records/objects.h"
#include "emulator/records/site_state.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"
#include "emulator/serve/markdown.h"
#include "emulator/serve/serving_rules.h"
#include "emulator/serve/site_addresses.h"
#include "emulator/serve/visitors.h"
#include "emulator/signin/oidc_flows.h"

namespace quillo::emulator {

namespace {

namespace fs = std::filesystem;

void plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

std::string queryOf(const httplib::Request& req) {
  size_t q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

// True when the request may see `site`; otherwise the refusal (or the way to sign in) is
// answered. `label` is the host the visitor signs in on.
bool mayOpen(Server& s, const httplib::Request& req, httplib::Response& res, const Site& site,
             const std::string& label) {
  // A site that follows a policy shows the policy's rule, so a public policy is public too.
  if (site.access.mode == "MODE_PUBLIC") return true;
  std::optional<User> who;
  if (!req.get_header_value("Authorization").empty()) {
    auto p = authenticate(s, req, res);
    if (!p) return false;
    who = p->user;
  } else {
    who = visitorOf(s, req, label);
  }
  if (!who) {
    res.status = 302;
    res.set_header("Location", signInAddress(s, label, req.target));
    res.set_header("Cache-Control", "no-store");
    return false;
  }
  if (letsIn(s, site, *who)) return true;
  res.status = 403;
  res.set_content(
      htmlPage("Not let in",
               "<h1>This site doesn't let you in</h1><p>You are "
               "signed in as <b>" +
                   base::htmlEscape(who->email) + "</b>, whom its access rule leaves out.</p>"),
      "text/html; charset=utf-8");
  return false;
}

StoredFile storedFile(Server& s, const DeployFile& f) {
  return {f.sha256, f.size, haveBlob(s, f.sha256, BlobForm::brotli)};
}

void writeAnswer(Server& s, const httplib::Request& req, httplib::Response& res,
                 const ServeAnswer& a, const Deploy& d) {
  // The answer already took the request's range and encoding into account; the HTTP library
  // must not cut or compress its body a second time.
  auto& raw = const_cast<httplib::Request&>(req);
  raw.ranges.clear();
  raw.headers.erase("Accept-Encoding");

  res.status = a.status;
  std::string type = a.header("Content-Type");
  for (const auto& [name, value] : a.headers) {
    if (base::toLower(name) != "content-type") res.set_header(name, value);
  }
  if (a.body == BodyKind::text) return res.set_content(a.text, type);
  if (a.body == BodyKind::none) return;
  auto f = deployFile(s.store(), d.id, a.file);
  auto held = [&](const char* why) {
    res.headers.clear();
    std::fprintf(stderr, "quillo-emulator: serving %s of deploy %s: %s\n", a.file.c_str(),
                 d.id.c_str(), why);
    plain(res, 502, "The content of this file isn't held.");
  };
  if (a.body == BodyKind::markdown) {
    auto content = f ? readBlob(s, f->sha256) : std::nullopt;
    if (!content) return held("no content");
    return res.set_content(markdownPage(a.file, *content), type);
  }
  auto path =
      f ? blobFile(s, f->sha256, a.brotli ? BlobForm::brotli : BlobForm::raw) : std::nullopt;
  std::error_code ec;
  uint64_t size = path ? fs::file_size(*path, ec) : 0;
  if (!path || ec) return held("no content");
  uint64_t first = a.range ? static_cast<uint64_t>(a.range->first) : 0;
  uint64_t length = a.range ? static_cast<uint64_t>(a.range->second - a.range->first + 1) : size;
  if (first + length > size) return held("shorter than its record");
  // The HTTP library sends no length at all for an empty provider.
  if (length == 0) return res.set_content("", type);
  std::shared_ptr<std::FILE> in(std::fopen(path->c_str(), "rb"), [](std::FILE* fp) {
    if (fp != nullptr) std::fclose(fp);
  });
  if (!in || ::fseeko(in.get(), static_cast<off_t>(first), SEEK_SET) != 0) {
    return held("cannot be read");
  }
  // The file is read piece by piece as the connection takes it, never held whole.
  res.set_content_provider(length, type, [in](size_t, size_t want, httplib::DataSink& sink) {
    char buf[65536];
    size_t n = std::fread(buf, 1, std::min(want, sizeof buf), in.get());
    return n > 0 && sink.write(buf, n);
  });
}

void serveDeploy(Server& s, const httplib::Request& req, httplib::Response& res, const Site& site,
                 const Deploy& d, const std::string& root, const std::string& rel) {
  std::string source;
  ServingSettings settings = deployServing(s.store(), d, source);
  ServeRequest r;
  r.method = req.method;
  r.path = rel;
  r.query = queryOf(req);
  r.acceptEncoding = req.get_header_value("Accept-Encoding");
  r.ifNoneMatch = req.get_header_value("If-None-Match");
  r.range = req.get_header_value("Range");
  r.ifRange = req.get_header_value("If-Range");
  r.restricted = site.access.mode != "MODE_PUBLIC";
  FileLookup files = [&](const std::string& path) -> std::optional<StoredFile> {
    auto f = deployFile(s.store(), d.id, path);
    if (!f) return std::nullopt;
    return storedFile(s, *f);
  };
  writeAnswer(s, req, res, answerRequest(settings, r, files, root), d);
}

// The ready deploy of `site` whose preview key is `key`; nothing when none (or, however
// unlikely, more than one) has it.
std::optional<Deploy> previewDeploy(Server& s, const Site& site, const std::string& key) {
  std::optional<Deploy> found;
  for (const Deploy& d : deploysOfSite(s.store(), site.id, 1 << 20)) {
    if (d.state != "STATE_READY" || previewKey(d.id) != key) continue;
    if (found) return std::nullopt;
    found = d;
  }
  return found;
}

bool serveHost(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto host = parseSiteHost(req.get_header_value("Host"));
  if (!host) return false;
  auto site = validSiteName(host->site) ? siteByName(s.store(), host->site) : std::nullopt;
  if (!site) {
    plain(res, 404, "There is no site " + quote(host->site) + " here.");
    return true;
  }
  if (req.path == kVisitorSignInPath) {
    finishVisitorSignIn(s, req, res, host->label);
    return true;
  }
  if (!host->previewKey.empty()) {
    auto d = previewDeploy(s, *site, host->previewKey);
    if (!d) {
      plain(res, 404, "There is no ready deploy of " + quote(site->name) + " at this address.");
    } else if (mayOpen(s, req, res, *site, host->label)) {
      serveDeploy(s, req, res, *site, *d, "", req.path);
    }
    return true;
  }
  // A mounted site answers under its prefix of the shell.
  std::string root, rel = req.path;
  size_t end = rel.find('/', 1);
  std::string first = rel.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  for (const Mount& m : mountsOf(s.store(), site->id)) {
    if (m.prefix != first) continue;
    auto name = siteNameByID(s.store(), m.siteID);
    auto mounted = name ? siteByName(s.store(), *name) : std::nullopt;
    if (!mounted) break;
    root = "/" + m.prefix;
    rel = end == std::string::npos ? "" : rel.substr(end);
    site = mounted;
    break;
  }
  if (!mayOpen(s, req, res, *site, host->label)) return true;
  if (site->serving != kServingOK) {
    std::string why = site->blockedReason.empty() ? "" : " " + site->blockedReason;
    plain(res, 503, "This site is not being served." + why);
    return true;
  }
  auto d =
      site->liveDeployID.empty() ? std::nullopt : deployOf(s.store(), site->id, site->liveDeployID);
  if (!d) {
    plain(res, 404, "Nothing is live on " + quote(site->name) + " yet.");
    return true;
  }
  serveDeploy(s, req, res, *site, *d, root, rel);
  return true;
}

// A decoded path written with every segment escaped again.
std::string escapedPath(const std::string& decoded) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = decoded.find('/', start);
    out += base::pathEscape(
        decoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    out += "/";
    start = slash + 1;
  }
  return out;
}

void oldSiteAddress(Server& s, const httplib::Request& req, httplib::Response& res) {
  std::string name = req.matches[1];
  if (!validSiteName(name) || !siteByName(s.store(), name)) {
    return plain(res, 404, "There is no site " + quote(name) + " here.");
  }
  std::string rest = req.matches[2];
  res.status = 301;
  std::string query = queryOf(req);
  res.set_header("Location", siteURL(s.base(), name) +
                                 escapedPath(rest.empty() ? "" : rest.substr(1)) +
                                 (query.empty() ? "" : "?" + query));
}

void oldPreviewAddress(Server& s, const httplib::Request& req, httplib::Response& res) {
  std::string id = req.matches[1];
  auto d = deployByID(s.store(), id);
  std::string query = queryOf(req);
  auto name = d ? siteNameByID(s.store(), d->siteID) : std::nullopt;
  if (!d || d->state != "STATE_READY" || !name) {
    return plain(res, 404, "There is no ready deploy " + quote(id) + " here.");
  }
  std::string rest = req.matches[2];
  res.status = 301;
  res.set_header("Location", previewURL(s.base(), d->id, *name) +
                                 escapedPath(rest.empty() ? "" : rest.substr(1)) +
                                 (query.empty() ? "" : "?" + query));
}

}  // namespace

void registerDeployServing(Server& s) {
  s.hosts(
      [&s](const httplib::Request& req, httplib::Response& res) { return serveHost(s, req, res); });
  registerVisitorSignIn(s);
  s.get("/s/([^/]+)(/.*)?", [&s](const auto& req, auto& res) { oldSiteAddress(s, req, res); });
  s.get("/p/([^/]+)(/.*)?", [&s](const auto& req, auto& res) { oldPreviewAddress(s, req, res); });
}

}  // namespace quillo::emulator
