/*
 * Turns a tool call into a deploy plan or a finished deploy. Both plan and deploy start with
 * resolve, which settles the site name and gathers the files from the call or from a folder, and
 * planCall, which asks the service what would change. deploy then creates the site if needed,
 * begins the deploy, uploads the content the service lacks and finishes it. The first error ends
 * the call, and the cancel token is looked at again before the plan request, after it and before
 * the finish.
 */
#include "mcptools/deploy_tools.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "api/paths.h"
#include "api/sites.h"
#include "base/encoding.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "mcptools/shared.h"
#include "sitepack/inline.h"
#include "sitepack/scan.h"
#include "sitepack/upload.h"
#include "sitepolicy/file_policy.h"

namespace quillo::mcptools {
namespace {

Error cancelled() {
  return Error::other("the call was cancelled");
}

// Valid UTF-8 first, then cut, so that no broken byte counts against the limit and a character
// split by the cut is dropped whole.
std::string fit(std::string_view text, size_t maxBytes) {
  return base::cutUTF8(base::toValidUTF8(text), maxBytes);
}

// Only path, hash and size go into the plan and begin requests. The bytes follow later, for the
// hashes the service reports missing.
std::vector<api::DeployFile> wireFiles(const std::vector<sitepack::File>& files) {
  std::vector<api::DeployFile> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back({f.Path, f.SHA256, f.Size});
  return out;
}

}  // namespace

Result<std::vector<sitepack::File>> inlineFiles(const std::vector<InlineFile>& files) {
  if (files.empty()) return fail(Error::other("files is empty: send at least index.html"));
  if (files.size() > kMaxInlineFiles) {
    return fail(Error::other(
        fmt::format("too many files ({}): at most {} per call", files.size(), kMaxInlineFiles)));
  }
  std::vector<sitepack::File> out;
  out.reserve(files.size());
  // Holds views into the caller's files, which outlive the set, so no path is copied.
  std::set<std::string_view> seen;
  int64_t total = 0;
  for (const InlineFile& f : files) {
    // Both path checks come before decoding, so a refused file costs no decoding work.
    if (Error e = sitepack::CheckInline(f.path); !e.ok()) return fail(e);
    if (Error e = sitepolicy::CheckFile(f.path); !e.ok()) return fail(e);
    if (!seen.insert(f.path).second) {
      return fail(Error::other(fmt::format("{} is listed twice", f.path)));
    }
    std::string enc = base::toLower(f.encoding);
    std::string content;
    if (enc.empty() || enc == "utf8" || enc == "utf-8") {
      if (!base::validUTF8(f.content)) {
        return fail(Error::other(
            fmt::format("{}: content is not valid utf-8; send it with encoding base64", f.path)));
      }
      content = f.content;
    } else if (enc == "base64") {
      auto decoded = base::base64Decode(f.content);
      if (!decoded) {
        return fail(Error::other(
            fmt::format("{}: bad base64: it must be standard base64 with \"=\" padding", f.path)));
      }
      content = std::move(*decoded);
    } else {
      return fail(Error::other(fmt::format("{}: unknown encoding {}: use utf8 or base64", f.path,
                                           base::quote(f.encoding))));
    }
    // The limit counts decoded bytes, so four base64 characters without padding add three. A total
    // of exactly 10485760 passes and one more byte fails; the shift by 20 turns that number into
    // the 10 of the message.
    total += static_cast<int64_t>(content.size());
    if (total > kMaxInlineBytes) {
      return fail(Error::other(
          fmt::format("too much content: at most {} MB per call", kMaxInlineBytes >> 20)));
    }
    out.push_back(sitepack::FromBytes(f.path, std::move(content)));
  }
  return out;
}

Result<std::vector<sitepack::File>> localFiles(const std::string& dir,
                                               const mcp::CancelToken& cancel) {
  if (dir.empty()) return fail(Error::other("dir is required"));
  auto scanned = sitepack::Scan(dir, {}, cancel.asCheck());
  if (!scanned) return fail(scanned.error());
  // One file the policy refuses fails the whole folder; it is not silently left out of the deploy.
  for (const auto& f : scanned->files) {
    if (Error e = sitepolicy::CheckFile(f.Path); !e.ok()) return fail(e);
  }
  if (scanned->files.empty()) return fail(Error::other("no files to deploy in " + dir));
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return; without it the whole list would be copied.
  return std::move(scanned->files);
}

Result<resolved> resolve(const Options& o, const deployArgs& a, const std::string& dir,
                         const std::vector<InlineFile>& files, const mcp::CancelToken& cancel) {
  resolved r;
  r.site = a.site;
  // A name given in the call wins. The folder is asked only for a local call, and only when the
  // callback is set.
  if (r.site.empty() && !o.Hosted && o.SiteFromDir) r.site = o.SiteFromDir(dir);
  if (r.site.empty()) return fail(Error::other("site is required"));
  // The name is checked before the files are gathered, so a bad name fails without scanning a
  // folder.
  if (Error e = a.create ? checkNewName(r.site) : checkName(r.site); !e.ok()) return fail(e);
  auto got = o.Hosted ? inlineFiles(files) : localFiles(dir, cancel);
  if (!got) return fail(got.error());
  r.files = std::move(*got);
  return r;
}

Result<api::PlanDeployResponse> planCall(api::API& api, const std::string& site,
                                         const std::vector<sitepack::File>& files, bool live,
                                         bool create) {
  api::PlanDeployRequest req;
  req.Files = wireFiles(files);
  req.Live = live;
  req.Create = create;
  auto body = api::toBody(req);
  if (!body) return fail(body.error());
  api::PlanDeployResponse p;
  if (Error e = api::call(api, "POST", api::planDeployPath(site), &*body, p); !e.ok()) {
    if (hasStatus(e, 404)) {
      return fail(Error::wrap(
          fmt::format("no site named {}: pass create=true to make it", base::quote(site)), e));
    }
    return fail(e);
  }
  return p;
}

// Copies the answer field by field; only the access modes are translated, so that MODE_PUBLIC is
// reported as public and MODE_MEMBERS as org.
PlanOut out(const api::PlanDeployResponse& p, const std::string& site) {
  PlanOut o;
  o.site = site;
  o.siteExists = p.SiteExists;
  o.liveDeployId = p.LiveDeployID;
  o.goesLive = p.GoesLive;
  o.added = p.Files.AddedCount;
  o.changed = p.Files.ChangedCount;
  o.removed = p.Files.RemovedCount;
  o.files = p.FileCount;
  o.totalBytes = p.TotalBytes;
  o.uploadBytes = p.UploadBytes;
  o.accessBefore = modeName(p.AccessBefore.Mode);
  o.accessAfter = modeName(p.AccessAfter.Mode);
  o.homePage = p.HomePage;
  o.plan = p.Plan;
  o.problems = p.Problems;
  o.warnings = p.Warnings;
  return o;
}

Result<PlanOut> plan(const Options& o, const deployArgs& a, const std::string& dir,
                     const std::vector<InlineFile>& files, const mcp::CancelToken& cancel) {
  auto r = resolve(o, a, dir, files, cancel);
  if (!r) return fail(r.error());
  // Inline files are gathered without looking at the token, so a cancel that came meanwhile is
  // caught here, before the first request.
  if (cancel.cancelled()) return fail(cancelled());
  auto p = planCall(*o.API, r->site, r->files, a.prod, a.create);
  if (!p) return fail(p.error());
  return out(*p, r->site);
}

Result<DeployOut> deploy(const Options& o, const net::Client& hc, const deployArgs& a,
                         const std::string& dir, const std::vector<InlineFile>& files,
                         const mcp::CancelToken& cancel) {
  api::API& api = *o.API;
  auto r = resolve(o, a, dir, files, cancel);
  if (!r) return fail(r.error());
  if (cancel.cancelled()) return fail(cancelled());
  auto p = planCall(api, r->site, r->files, a.prod, a.create);
  if (!p) return fail(p.error());
  // Problems stop the call before anything is created, so a refused deploy does not leave an empty
  // site behind.
  if (!p->Problems.empty()) {
    return fail(Error::other("not deployed: " + base::join(p->Problems, "; ")));
  }
  if (cancel.cancelled()) return fail(cancelled());

  // create=true on a site that already exists is no error: the creation is skipped and the deploy
  // goes to that site.
  if (a.create && !p->SiteExists) {
    base::JsonMap body = api::toBody(api::CreateSiteRequest{r->site, {}, {}});
    if (Error e = api.JSON("POST", std::string(api::kSitesPath), &body, nullptr); !e.ok()) {
      // The plan can say that no such site exists while the name is still taken, so the conflict
      // shows up only at this request.
      if (hasStatus(e, 409)) {
        return fail(Error::wrap(fmt::format("the site name {} is already taken by someone else: "
                                            "pick another",
                                            base::quote(r->site)),
                                e));
      }
      return fail(e);
    }
  }

  std::string message = a.message;
  std::string ref;
  // The ref is recorded even when the call brings its own message; only the message is a fallback.
  // A hosted call has no folder to ask, so its ref stays empty.
  if (!o.Hosted && o.MessageFor) {
    auto [gitMessage, gitRef] = o.MessageFor(dir);
    ref = gitRef;
    if (message.empty()) message = gitMessage;
  }
  api::BeginDeployRequest begin;
  begin.Files = wireFiles(r->files);
  begin.SourceRef = fit(ref, kMaxRefBytes);
  // With the limit of 1024, a message of 1023 ASCII bytes followed by a two-byte character is
  // stored as the 1023 bytes alone.
  begin.Message = fit(message, kMaxMessageBytes);
  auto beginBody = api::toBody(begin);
  if (!beginBody) return fail(beginBody.error());
  api::BeginDeployResponse started;
  if (Error e = api::call(api, "POST", api::sitePath(r->site, "deploys"), &*beginBody, started);
      !e.ok()) {
    return fail(e);
  }

  api::FinishDeployRequest finish;
  finish.Activate = a.prod;
  // When the service already holds all the content, the upload is skipped and ChunkSha256 stays
  // unset, which the finish request sends as null.
  if (!started.Missing.empty()) {
    sitepack::BuildOptions opts;
    opts.stop = cancel.asCheck();
    auto hashes =
        sitepack::UploadProgress(hc, r->files, started.Missing, {}, started.UploadURLs, opts);
    if (!hashes) return fail(hashes.error());
    finish.ChunkSha256 = std::move(*hashes);
  }
  // Last point at which a cancel is noticed: the begun deploy is then not finished. Past this
  // check the token is no longer consulted.
  if (cancel.cancelled()) return fail(cancelled());
  base::JsonMap finishBody = api::toBody(finish);
  api::FinishDeployResponse done;
  if (Error e = api::call(api, "POST", api::deployPath(r->site, started.DeployID, "finish"),
                          &finishBody, done);
      !e.ok()) {
    return fail(e);
  }

  DeployOut d;
  d.deployId = started.DeployID;
  d.site = r->site;
  d.live = a.prod;
  if (a.prod) d.url = done.Site.URL;
  d.previewUrl = done.Deploy.PreviewURL;
  d.files = static_cast<int>(r->files.size());
  d.uploaded = static_cast<int>(started.Missing.size());
  // Sizes are looked up by content hash, since Missing names hashes and not paths. Files with
  // equal content share one entry, and their sizes are equal too. Two identical 5-byte files and
  // one of 7 give 17 bytes in all, but 12 uploaded when both hashes are missing and listed once.
  // The keys are views into r->files, which must stay unchanged while the map is in use.
  std::map<std::string_view, int64_t> sizeOf;
  for (const auto& f : r->files) {
    d.bytes += f.Size;
    sizeOf.try_emplace(f.SHA256, f.Size);
  }
  for (const auto& h : started.Missing) {
    auto it = sizeOf.find(h);
    // A hash that matches none of the files adds nothing to the total.
    if (it != sizeOf.end()) d.uploadedBytes += it->second;
  }
  return d;
}

}  // namespace quillo::mcptools
