/*
 * Builds the MCP server and fills it with its tools. `New` moves the options into a shared
 * `toolSet`, makes an upload client if the caller gave none, and then registers the tools one by
 * one, so the order of its statements is the order in which tools are listed. Each handler
 * captures the shared pointer, which keeps options and client alive as long as a handler exists.
 * Site tools go through `siteTool`, which narrows a call to the service and its arguments. The two
 * deploy tools have their own path, because their arguments depend on `Hosted` and they can be
 * cancelled.
 */
#include "mcptools/tools.h"

#include "mcptools/deploy_tools.h"
#include "mcptools/records.h"
#include "mcptools/site_tools.h"

namespace quillo::mcptools {
namespace {

// What every handler shares: the options, and the upload client when New had to make one.
struct toolSet {
  // `ownHC` stays null when the caller supplied a client; `hc` picks between the two, so it may be
  // called only after `New` has filled one of them.
  Options o;
  std::unique_ptr<net::Client> ownHC;
  const net::Client& hc() const { return o.HC != nullptr ? *o.HC : *ownHC; }
};

// The two hints about changes stay unset, because they say nothing useful about a tool that
// changes nothing; unset hints are absent from the tool's JSON entry.
mcp::Annotations readOnly() {
  return {
      .readOnlyHint = true, .destructiveHint = {}, .idempotentHint = {}, .openWorldHint = false};
}

// A false `idempotent` is left out rather than sent as false, while `destructive` is sent either
// way. So `changes(true, false)` yields only destructiveHint true and openWorldHint false, and
// `changes(false, true)` states destructiveHint false outright, which matters because MCP clients
// take a missing one as true.
mcp::Annotations changes(bool destructive, bool idempotent) {
  return {.readOnlyHint = {},
          .destructiveHint = destructive,
          .idempotentHint = idempotent ? std::optional<bool>(true) : std::nullopt,
          .openWorldHint = false};
}

// Registers a site tool: its handler needs only the service.
template <class In, class Out>
void siteTool(mcp::Server& s, const std::shared_ptr<toolSet>& t, mcp::ToolInfo info,
              const mcp::Record<In>& in, const mcp::Record<Out>& out,
              Result<Out> (*fn)(api::API&, const In&)) {
  // Capturing `t` by value shares ownership of the options with the server. The cancel token is
  // dropped here, so a site tool runs to its end once begun. `API` is dereferenced on each call
  // and must not be null by then.
  s.addTool<In, Out>(std::move(info), in, out,
                     [t, fn](const In& a, const mcp::CancelToken&) { return fn(*t->o.API, a); });
}

// The description is what a model reads before choosing a tool, so each mode has its own text:
// this one speaks of inline files and their size limit, the local one of a folder and its ignore
// file.
constexpr const char* kPlanHosted =
    "Show what deploying these files would do, and change nothing: files added, changed and "
    "removed, bytes to upload, whether it goes live, access changes, quota problems and "
    "warnings. Files are sent inline (at most 10 MB in all); dotfiles, node_modules and secret "
    "files such as .env or *.pem are refused.";
constexpr const char* kPlanLocal =
    "Show what deploying a local folder would do, and change nothing: files added, changed and "
    "removed, bytes to upload, whether it goes live, access changes, quota problems and "
    "warnings. Dotfiles, node_modules and .quilloignore matches are left out; a folder holding "
    ".env, *.pem or id_rsa* files is refused.";
constexpr const char* kDeployHosted =
    "Upload files as a new deploy of a site. By default it is a PREVIEW: it gets its own address "
    "and the live site is untouched. Only prod=true makes it the live site, replacing what "
    "visitors see now; ask the user before using it. create=true makes the site if it does not "
    "exist. Files are sent inline (at most 10 MB in all).";
constexpr const char* kDeployLocal =
    "Upload a local folder as a new deploy of a site. By default it is a PREVIEW: it gets its own "
    "address and the live site is untouched. Only prod=true makes it the live site, replacing "
    "what visitors see now; ask the user before using it. create=true makes the site if it does "
    "not exist.";

// Registers the pair under the same names in both modes; only titles, descriptions, argument
// records and the source of the files differ. The mode is fixed here, at registration, so a server
// never offers both forms.
void deployTools(mcp::Server& s, const std::shared_ptr<toolSet>& t) {
  mcp::ToolInfo planInfo{"plan_deploy", "Plan a deploy", t->o.Hosted ? kPlanHosted : kPlanLocal,
                         readOnly()};
  mcp::ToolInfo deployInfo{"deploy", t->o.Hosted ? "Deploy files" : "Deploy a folder",
                           t->o.Hosted ? kDeployHosted : kDeployLocal, changes(true, false)};
  if (t->o.Hosted) {
    // Hosted calls pass an empty folder and the files from the arguments; the local branch does
    // the reverse, a folder and no files. `plan` and `deploy` thus serve both modes.
    s.addTool<hostedArgs, PlanOut>(std::move(planInfo), hostedArgsRecord(), planOutRecord(),
                                   [t](const hostedArgs& a, const mcp::CancelToken& c) {
                                     return plan(t->o, a, "", a.files, c);
                                   });
    // Unlike `plan`, `deploy` also gets the HTTP client, since it is the one that uploads.
    s.addTool<hostedArgs, DeployOut>(std::move(deployInfo), hostedArgsRecord(), deployOutRecord(),
                                     [t](const hostedArgs& a, const mcp::CancelToken& c) {
                                       return deploy(t->o, t->hc(), a, "", a.files, c);
                                     });
  } else {
    s.addTool<localArgs, PlanOut>(
        std::move(planInfo), localArgsRecord(), planOutRecord(),
        [t](const localArgs& a, const mcp::CancelToken& c) { return plan(t->o, a, a.dir, {}, c); });
    s.addTool<localArgs, DeployOut>(std::move(deployInfo), localArgsRecord(), deployOutRecord(),
                                    [t](const localArgs& a, const mcp::CancelToken& c) {
                                      return deploy(t->o, t->hc(), a, a.dir, {}, c);
                                    });
  }
}

}  // namespace

std::unique_ptr<mcp::Server> New(Options o) {
  auto t = std::make_shared<toolSet>();
  // The options must be in place before the lines below, which read the client and the version
  // from `t->o`; `o` itself is moved from and no longer usable.
  t->o = std::move(o);
  // A client made here has the default time limit, as nothing calls `setTimeout` on it.
  if (t->o.HC == nullptr) t->ownHC = std::make_unique<net::Client>();
  auto s = std::make_unique<mcp::Server>(mcp::Implementation{"quillo", "quillo", t->o.Version},
                                         kInstructions);

  // `listSites` takes no arguments, so a lambda that captures nothing adapts it to the handler's
  // signature. It converts to a function pointer only because the template arguments are spelled
  // out.
  siteTool<none, listSitesOut>(
      *s, t,
      {"list_sites", "List sites",
       "List the quillo sites the caller can see: name, address, live deploy id and who can open "
       "each.",
       readOnly()},
      noneRecord(), listSitesOutRecord(),
      [](api::API& api, const none&) { return listSites(api); });
  siteTool<siteArg, siteStatusOut>(
      *s, t,
      {"site_status", "Site status",
       "One site's state: its address, the live deploy (id, time, message, size), who can open "
       "it, and whether it is being served.",
       readOnly()},
      siteArgRecord(), siteStatusOutRecord(), siteStatus);
  siteTool<listDeploysArgs, listDeploysOut>(
      *s, t,
      {"list_deploys", "List deploys",
       "A site's deploys, newest first, with the one that is live marked. Use an id from here "
       "with rollback.",
       readOnly()},
      listDeploysArgsRecord(), listDeploysOutRecord(), listDeploys);
  siteTool<siteArg, accessOut>(
      *s, t,
      {"get_access", "Get access",
       "Who can open a site: public, signed_in (anyone with an quillo account), org (members of "
       "the owner's organization), or emails (a list).",
       readOnly()},
      siteArgRecord(), accessOutRecord(), getAccess);
  // The call stands here so that plan_deploy and deploy come fifth and sixth, after the four
  // reading tools; the tests look them up by these positions.
  deployTools(*s, t);
  siteTool<rollbackArgs, rollbackOut>(
      *s, t,
      {"rollback", "Roll back",
       "Make an earlier deploy the live site, at once. What visitors see changes now; ask the "
       "user first. Get ids from list_deploys.",
       changes(true, true)},
      rollbackArgsRecord(), rollbackOutRecord(), rollback);
  siteTool<setAccessArgs, accessOut>(
      *s, t,
      {"set_access", "Set access",
       "Choose who can open a site: public (anyone), signed_in (anyone with an quillo account), "
       "org (members of the owner's organization) or emails (only the listed addresses; pass "
       "emails). Going public shows the site to everyone; ask the user first.",
       changes(true, true)},
      setAccessArgsRecord(), accessOutRecord(), setAccess);
  siteTool<siteArg, listMountsOut>(
      *s, t,
      {"list_mounts", "List mounts",
       "The sites served under paths of a shell site (https://shop.example.com/app1/ is site "
       "app1), with each one's address.",
       readOnly()},
      siteArgRecord(), listMountsOutRecord(), listMounts);
  // The only changing tool marked as not destructive.
  siteTool<addMountArgs, mountInfo>(
      *s, t,
      {"add_mount", "Mount a site",
       "Serve `mounted_site` under /<prefix>/ of the shell site, so one address holds several "
       "sites of the same organization. The mounted site's own address then redirects there. The "
       "mounted app MUST be built with that base path, or its files and links break: Vite base "
       "\"/app1/\", Next basePath \"/app1\" (static export), React Router basename \"/app1\", Vue "
       "createWebHistory(\"/app1/\"). Build it that way first, then deploy it to its own site as "
       "usual. A site mounts in one shell only, and a shell cannot be mounted.",
       changes(false, true)},
      addMountArgsRecord(), mountInfoRecord(), addMount);
  siteTool<removeMountArgs, removed>(
      *s, t,
      {"remove_mount", "Remove a mount",
       "Stop serving a site under a path of the shell. The site's own address works again at "
       "once; ask the user first.",
       changes(true, true)},
      removeMountArgsRecord(), removedRecord(), removeMount);
  return s;
}

}  // namespace quillo::mcptools
