/*
 * Describes the argument and result structs of the tools as tables of JSON fields: name, struct
 * member, whether it is required, and often a text for the client. Each function builds its table
 * on first use in a local static, which C++ initialises once even with several threads, and
 * returns a reference to that shared constant. Larger records reuse smaller ones by embedding or
 * nesting them, so a change to a shared table shows up in the records that use it. The name
 * strings are what clients see, and results are encoded in the order the fields are declared.
 */
#include "mcptools/records.h"

namespace quillo::mcptools {

using mcp::Need;
using mcp::Record;

namespace {

// In a result, a required field is written even when it is empty or zero, while an empty optional
// text is left out. A preview therefore has no url but still reports uploaded as 0.
constexpr auto req = Need::required;
constexpr auto opt = Need::optional;

// The fields that local and hosted deploys share. site is optional here because a local call can
// take it from the folder; resolve refuses the call if the name is still empty after that.
const Record<deployArgs>& deployArgsRecord() {
  // Plain auto holds the record by value. The chain starts from a temporary, so a reference to its
  // result could be left dangling.
  static const auto r =
      Record<deployArgs>()
          .text("site", &deployArgs::site, opt, "the site's name, like my-site")
          .boolean("create", &deployArgs::create, opt,
                   "make the site if it does not exist (default false)")
          .boolean("prod", &deployArgs::prod, opt,
                   "make this deploy the live site (default false: a preview, live site "
                   "untouched)")
          .text("message", &deployArgs::message, opt, "a short note shown in the deploy history");
  return r;
}

// encoding can be left out because inlineFiles takes an empty one as utf8. It also ignores letter
// case, so UTF-8 works as well as utf8.
const Record<InlineFile>& inlineFileRecord() {
  static const auto r = Record<InlineFile>()
                            .text("path", &InlineFile::path, req,
                                  "path relative to the site root, like index.html or css/site.css")
                            .text("content", &InlineFile::content, req, "the file's content")
                            .text("encoding", &InlineFile::encoding, opt,
                                  "utf8 (default) or base64, for binary files");
  return r;
}

// One element of the list in listSitesOutRecord.
const Record<SiteSummary>& siteSummaryRecord() {
  static const auto r = Record<SiteSummary>()
                            .text("name", &SiteSummary::name, req)
                            .text("url", &SiteSummary::url, req)
                            .text("liveDeployId", &SiteSummary::liveDeployId, opt,
                                  "empty until a deploy has gone live")
                            .text("access", &SiteSummary::access, opt);
  return r;
}

// Used by both siteStatusOutRecord and accessOutRecord, so an access rule has the same shape
// wherever it is reported.
const Record<Access>& accessRecord() {
  static const auto r =
      Record<Access>()
          .text("mode", &Access::mode, req, "public, signed_in, org or emails")
          .texts("emails", &Access::emails, opt)
          .texts("domains", &Access::domains, opt, "anyone at these email domains")
          .text("policy", &Access::policy, opt, "name of the access policy the site uses, if any");
  return r;
}

// Describes a deploy both as the live one in siteStatusOutRecord and as an element of
// listDeploysOutRecord. The counts and live are required, so that zero and false are stated
// outright and a client need not guess what a missing field means.
const Record<DeployInfo>& deployInfoRecord() {
  static const auto r =
      Record<DeployInfo>()
          .text("deployId", &DeployInfo::deployId, req)
          .text("createdAt", &DeployInfo::createdAt, opt)
          .text("message", &DeployInfo::message, opt)
          .text("sourceRef", &DeployInfo::sourceRef, opt)
          .integer("files", &DeployInfo::files, req)
          .integer("bytes", &DeployInfo::bytes, req)
          .text("state", &DeployInfo::state, opt)
          .text("previewUrl", &DeployInfo::previewUrl, opt,
                "where a deploy that is not live can be opened")
          .boolean("live", &DeployInfo::live, req)
          .text("by", &DeployInfo::by, opt, "the person or robot that uploaded it");
  return r;
}

}  // namespace

// Declares no fields, so it describes an empty object.
const Record<none>& noneRecord() {
  static const auto r = Record<none>();
  return r;
}

// site is required here, unlike in deployArgsRecord, because these arguments include no folder
// from which a name could be taken.
const Record<siteArg>& siteArgRecord() {
  static const auto r =
      Record<siteArg>().text("site", &siteArg::site, req, "the site's name, like my-site");
  return r;
}

// The default of 20 and the maximum of 200 are only words in the description: the record does not
// apply them. The code that reads limit has to, and the text must change along with it.
const Record<listDeploysArgs>& listDeploysArgsRecord() {
  static const auto r = Record<listDeploysArgs>()
                            .text("site", &listDeploysArgs::site, req, "the site's name")
                            .integer("limit", &listDeploysArgs::limit, opt,
                                     "how many, newest first; default 20, at most 200");
  return r;
}

// The modes are the same words that accessRecord reports, so a mode read from one answer can be
// sent back here. emails is optional because it matters for one mode only; the table cannot
// express that link, so the description states it.
const Record<setAccessArgs>& setAccessArgsRecord() {
  static const auto r =
      Record<setAccessArgs>()
          .text("site", &setAccessArgs::site, req, "the site's name")
          .text("mode", &setAccessArgs::mode, req, "public, signed_in, org or emails")
          .texts("emails", &setAccessArgs::emails, opt,
                 "for mode emails: the addresses that may open the site");
  return r;
}

// deployId takes the value that deployInfoRecord reports under the same name, so it can be copied
// straight from a listing.
const Record<rollbackArgs>& rollbackArgsRecord() {
  static const auto r = Record<rollbackArgs>()
                            .text("site", &rollbackArgs::site, req, "the site's name")
                            .text("deployId", &rollbackArgs::deployId, req,
                                  "the deploy to make live, from list_deploys");
  return r;
}

// mounted_site is written with an underscore, unlike the camelCase names in the other tables.
// Clients send the name as it stands here, so respelling it would break their calls. The rule for
// prefix is given only as text and has to be checked where the argument is used.
const Record<addMountArgs>& addMountArgsRecord() {
  static const auto r =
      Record<addMountArgs>()
          .text("shell", &addMountArgs::shell, req,
                "the shell site: the one whose address will hold the others")
          .text("prefix", &addMountArgs::prefix, req,
                "the path, like /app1: one word of lowercase letters, digits and dashes")
          .text("mounted_site", &addMountArgs::mounted_site, req,
                "the site to serve there; it must be built with that base path");
  return r;
}

// The shell and the prefix together pick out a mount, so the mounted site is not asked for.
const Record<removeMountArgs>& removeMountArgsRecord() {
  static const auto r =
      Record<removeMountArgs>()
          .text("shell", &removeMountArgs::shell, req, "the shell site")
          .text("prefix", &removeMountArgs::prefix, req, "the path to remove, like /app1");
  return r;
}

// embed takes over the shared deploy fields, so an option added to deployArgsRecord reaches local
// and hosted calls alike. dir is required, in line with localFiles, which refuses an empty one.
const Record<localArgs>& localArgsRecord() {
  static const auto r =
      Record<localArgs>()
          .embed(deployArgsRecord())
          .text("dir", &localArgs::dir, req, "folder on this computer to deploy, like ./dist");
  return r;
}

// files takes the place that dir has in a local call. The 10 MB in the text repeats
// kMaxInlineBytes and has to be changed with it; inlineFiles applies it to the decoded content,
// and also refuses an empty list or more than 2000 files.
const Record<hostedArgs>& hostedArgsRecord() {
  static const auto r = Record<hostedArgs>()
                            .embed(deployArgsRecord())
                            .records("files", &hostedArgs::files, inlineFileRecord(), req,
                                     "the whole site: every file, at most 10 MB in all");
  return r;
}

// The list is required, so having no sites reads as an empty list and not as a missing field.
const Record<listSitesOut>& listSitesOutRecord() {
  static const auto r =
      Record<listSitesOut>().records("sites", &listSitesOut::sites, siteSummaryRecord(), req);
  return r;
}

// The nested parts reuse accessRecord and deployInfoRecord, so the status uses the same field
// names as the other answers. Clients have to allow for a missing live part, since a site may have
// had nothing but previews.
const Record<siteStatusOut>& siteStatusOutRecord() {
  static const auto r =
      Record<siteStatusOut>()
          .text("name", &siteStatusOut::name, req)
          .text("url", &siteStatusOut::url, req)
          .text("serving", &siteStatusOut::serving, req,
                "ok, or why visitors do not get the site (over_bandwidth, taken_down, held)")
          .text("blockedReason", &siteStatusOut::blockedReason, opt)
          .record("access", &siteStatusOut::access, accessRecord())
          .record("live", &siteStatusOut::live, deployInfoRecord(),
                  "the live deploy; absent until one has gone live")
          .text("mountedIn", &siteStatusOut::mountedIn, opt,
                "the shell site this one is served under, with its path")
          .text("mountedUrl", &siteStatusOut::mountedUrl, opt,
                "the address to share when the site is mounted");
  return r;
}

// liveDeployId is optional because deploys are previews unless prod is set, so a site can have a
// list of deploys and none of them live.
const Record<listDeploysOut>& listDeploysOutRecord() {
  static const auto r = Record<listDeploysOut>()
                            .text("liveDeployId", &listDeploysOut::liveDeployId, opt)
                            .records("deploys", &listDeploysOut::deploys, deployInfoRecord(), req);
  return r;
}

const Record<accessOut>& accessOutRecord() {
  static const auto r = Record<accessOut>()
                            .text("site", &accessOut::site, req)
                            .record("access", &accessOut::access, accessRecord());
  return r;
}

// liveDeployId is required here although it is optional in the other results: after a rollback
// there is a live deploy to name.
const Record<rollbackOut>& rollbackOutRecord() {
  static const auto r = Record<rollbackOut>()
                            .text("site", &rollbackOut::site, req)
                            .text("liveDeployId", &rollbackOut::liveDeployId, req)
                            .text("url", &rollbackOut::url, req);
  return r;
}

// One element of listMountsOutRecord. Its prefix is the value that removeMountArgsRecord asks for.
const Record<mountInfo>& mountInfoRecord() {
  static const auto r = Record<mountInfo>()
                            .text("prefix", &mountInfo::prefix, req)
                            .text("site", &mountInfo::site, req)
                            .text("url", &mountInfo::url, req)
                            .text("access", &mountInfo::access, opt);
  return r;
}

// limit is the plan's allowance of mounts, not a cap on the length of this answer as in
// listDeploysArgsRecord.
const Record<listMountsOut>& listMountsOutRecord() {
  static const auto r = Record<listMountsOut>()
                            .records("mounts", &listMountsOut::mounts, mountInfoRecord(), req)
                            .integer("limit", &listMountsOut::limit, req,
                                     "how many mounts the plan allows in one shell");
  return r;
}

// The struct and its field share a name, so the second removed in removed::removed is the data
// member.
const Record<removed>& removedRecord() {
  static const auto r = Record<removed>().text("removed", &removed::removed, req);
  return r;
}

// out() fills each field listed here, so a new one needs a line in both places. totalBytes covers
// the whole deploy and uploadBytes only what would have to be sent, such as 12 and 1. problems is
// required so that a client can test for an empty list; deploy refuses to go ahead when the same
// list has entries.
const Record<PlanOut>& planOutRecord() {
  static const auto r =
      Record<PlanOut>()
          .text("site", &PlanOut::site, req)
          .boolean("siteExists", &PlanOut::siteExists, req)
          .text("liveDeployId", &PlanOut::liveDeployId, opt)
          .boolean("goesLive", &PlanOut::goesLive, req,
                   "true when the deploy would replace the live site")
          .integer("added", &PlanOut::added, req)
          .integer("changed", &PlanOut::changed, req)
          .integer("removed", &PlanOut::removed, req)
          .integer("files", &PlanOut::files, req)
          .integer("totalBytes", &PlanOut::totalBytes, req)
          .integer("uploadBytes", &PlanOut::uploadBytes, req)
          .text("accessBefore", &PlanOut::accessBefore, opt)
          .text("accessAfter", &PlanOut::accessAfter, opt)
          .text("homePage", &PlanOut::homePage, opt)
          .text("plan", &PlanOut::plan, opt)
          .texts("problems", &PlanOut::problems, req,
                 "reasons the deploy would be refused; empty when it can go ahead")
          .texts("warnings", &PlanOut::warnings, req);
  return r;
}

// files and bytes cover the whole deploy, while uploaded and uploadedBytes cover only the content
// the service asked for: two files of 12 bytes that it already holds give 2, 12, 0 and 0. deploy
// sets url only when prod is given, and as an optional text it is otherwise left out.
const Record<DeployOut>& deployOutRecord() {
  static const auto r =
      Record<DeployOut>()
          .text("deployId", &DeployOut::deployId, req)
          .text("site", &DeployOut::site, req)
          .boolean("live", &DeployOut::live, req, "true when this deploy is now the live site")
          .text("url", &DeployOut::url, opt, "the site's address, when the deploy went live")
          .text("previewUrl", &DeployOut::previewUrl, opt,
                "where this deploy can be opened when it is not live")
          .integer("files", &DeployOut::files, req)
          .integer("uploaded", &DeployOut::uploaded, req)
          .integer("bytes", &DeployOut::bytes, req)
          .integer("uploadedBytes", &DeployOut::uploadedBytes, req);
  return r;
}

}  // namespace quillo::mcptools
