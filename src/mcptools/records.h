// The records the tool set exchanges with its MCP client: the argument records (the tools' input
// schemas) and the result records (their output schemas), each with its one description.
// Optional members are left out of a result when empty or zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/record.h"

namespace quillo::mcptools {

// ---- arguments ----

struct none {};

struct siteArg {
  std::string site;
};

// A limit of 0, which is also the default, or below asks for 20 deploys, and anything above 200 is
// cut to 200; listDeploys does this, so the record holds the number just as the client sent it.
struct listDeploysArgs {
  std::string site;
  int64_t limit = 0;
};

// The mode is a word that apiMode accepts in any letter case. The emails count only when that word
// means MODE_EMAILS, where at least one non-blank address is required; setAccess ignores them for
// the other modes.
struct setAccessArgs {
  std::string site;
  std::string mode;
  std::vector<std::string> emails;
};

struct rollbackArgs {
  std::string site;
  // An empty ID is refused before any request is sent.
  std::string deployId;
};

struct addMountArgs {
  std::string shell;
  std::string prefix;
  // This site appears under the prefix of the shell site, and both names must pass checkName.
  std::string mounted_site;
};

struct removeMountArgs {
  std::string shell;
  // Leading and trailing slashes make no difference here: "/app1/", "app1" and "//app1" name the
  // same mount.
  std::string prefix;
};

// The members shared by both settings of plan_deploy and deploy.
struct deployArgs {
  std::string site;
  bool create = false;
  bool prod = false;
  std::string message;
};

// As deployArgs is a base class, brace initialisation takes its members first and dir last.
struct localArgs : deployArgs {
  std::string dir;
};

struct InlineFile {
  std::string path;
  std::string content;
  std::string encoding;
};

struct hostedArgs : deployArgs {
  std::vector<InlineFile> files;
};

// ---- results ----

struct SiteSummary {
  std::string name;
  std::string url;
  std::string liveDeployId;
  // Just the mode word from modeName; the addresses, domains and policy appear only in the fuller
  // Access record.
  std::string access;
};

struct Access {
  std::string mode;
  std::vector<std::string> emails;
  std::vector<std::string> domains;
  std::string policy;
};

struct DeployInfo {
  std::string deployId;
  std::string createdAt;
  std::string message;
  std::string sourceRef;
  int64_t files = 0;
  int64_t bytes = 0;
  std::string state;
  std::string previewUrl;
  // Worked out by info(), which compares deploy IDs; it is not copied from a field of the deploy.
  bool live = false;
  std::string by;
};

struct siteStatusOut {
  std::string name;
  std::string url;
  // The service's value in lower case without its "SERVING_" prefix, so SERVING_TAKEN_DOWN reads
  // "taken_down".
  std::string serving;
  std::string blockedReason;
  Access access;
  // Unset when the site has no live deploy. When the live deploy is not among those siteStatus
  // looks through, only deployId and live are filled in.
  std::optional<DeployInfo> live;
  // Text for reading, such as "home at /shop/"; it stays empty for a site that is not mounted.
  std::string mountedIn;
  std::string mountedUrl;
};

struct mountInfo {
  std::string prefix;
  std::string site;
  std::string url;
  std::string access;
};

struct listSitesOut {
  std::vector<SiteSummary> sites;
};

struct listDeploysOut {
  std::string liveDeployId;
  std::vector<DeployInfo> deploys;
};

struct accessOut {
  std::string site;
  Access access;
};

struct rollbackOut {
  std::string site;
  std::string liveDeployId;
  std::string url;
};

struct listMountsOut {
  std::vector<mountInfo> mounts;
  int64_t limit = 0;
};

// The member has the same name as its struct, which C++ allows only while the struct declares no
// constructor, so this must stay a plain aggregate.
struct removed {
  // The trimmed prefix with one slash put back on each side, for example "/app1/".
  std::string removed;
};

struct PlanOut {
  std::string site;
  bool siteExists = false;
  std::string liveDeployId;
  bool goesLive = false;
  int added = 0;
  int changed = 0;
  int removed = 0;
  int64_t files = 0;
  int64_t totalBytes = 0;
  int64_t uploadBytes = 0;
  std::string accessBefore;
  std::string accessAfter;
  std::string homePage;
  std::string plan;
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

struct DeployOut {
  std::string deployId;
  std::string site;
  bool live = false;
  std::string url;
  std::string previewUrl;
  int files = 0;
  int uploaded = 0;
  int64_t bytes = 0;
  int64_t uploadedBytes = 0;
};

// The descriptions, built once.
const mcp::Record<none>& noneRecord();
const mcp::Record<siteArg>& siteArgRecord();
const mcp::Record<listDeploysArgs>& listDeploysArgsRecord();
const mcp::Record<setAccessArgs>& setAccessArgsRecord();
const mcp::Record<rollbackArgs>& rollbackArgsRecord();
const mcp::Record<addMountArgs>& addMountArgsRecord();
const mcp::Record<removeMountArgs>& removeMountArgsRecord();
const mcp::Record<localArgs>& localArgsRecord();
const mcp::Record<hostedArgs>& hostedArgsRecord();

const mcp::Record<listSitesOut>& listSitesOutRecord();
const mcp::Record<siteStatusOut>& siteStatusOutRecord();
const mcp::Record<listDeploysOut>& listDeploysOutRecord();
const mcp::Record<accessOut>& accessOutRecord();
const mcp::Record<rollbackOut>& rollbackOutRecord();
const mcp::Record<listMountsOut>& listMountsOutRecord();
const mcp::Record<mountInfo>& mountInfoRecord();
const mcp::Record<removed>& removedRecord();
const mcp::Record<PlanOut>& planOutRecord();
const mcp::Record<DeployOut>& deployOutRecord();

}  // namespace quillo::mcptools
