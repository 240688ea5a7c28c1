// The usage text: printed for help and used as the error of an unknown command line.
#include "cli/usage.h"

#include "base/settings.h"

namespace quillo::cli {
namespace {

// The install command and the documentation address come from the built-in settings.
constexpr std::string_view kUsage = R"USAGE(usage: quillo <command>

  login [--device]                        Sign in through the browser, or confirm a code on another
                                          device instead. The sign-in renews itself; run login again
                                          when it can't.
  whoami [--json]                         Show who the client acts as, how (login or QUILLO_TOKEN
                                          key), and when that expires.
  init [--site n --dir d --access m --email e --yes --force]
                                          Make a site and write quillo.json. Asks questions on a
                                          terminal, never when every flag is given.
  deploy [dir] [flags]                    Upload a folder and publish it.
      --site n  --create  --activate  --prod  --message m  --ref r
      --access public|signed-in|org|emails|policy:<name>  --email e (repeatable)  --domain d
      (repeatable)
      --json  --verbose
      --config|-c file
      --yes|-y
      In a git checkout, the branch and commit become the deploy's ref and message. A deploy from
      main or master, or with --prod or --activate, goes live; from any other branch it is a preview
      with its own address.
      Left out, never uploaded: .git and other dotfiles and dot-folders (but .well-known),
      node_modules, the paths in .quilloignore. Refused: files that look like secrets (.env, private
      keys), and installers and programs (.exe, .dmg, .apk and the like).
      The left-out files are listed as "Skipped N files"; a progress line shows the upload on a
      terminal. Before a risky change (making a site public, removing most of its files) deploy asks
      "Continue? [y/N]" on a terminal; --yes, CI or redirected input go ahead without asking.
  plan [dir] [flags]                      Show what a deploy would do and change nothing. Saves
                                          .quillo/plan.json; exits 1 when the deploy would be
                                          refused.
  apply [planfile]                        Deploy exactly what the last plan showed. Stops with "The
                                          folder or the live site changed since this plan." when the
                                          folder or the live site changed.
  pull <site> [dir] [--deploy id] [--force]
                                          Download the live deploy, or a given one, into a folder.
  sites ls | sites create <name>          List your sites, or make one.
  activate <site> <deploy_id>             Make an earlier deploy live (roll back or forward).
  access set <site> public|signed-in|members|emails [email...]
                                          Choose who can open a site.
  access policy ls                        List your organization's access policies.
  access policy show <name>               Show one access policy: its rule, requests and sites.
  access policy attach <site> <name>      Make a site use an access policy.
  settings get [--site n]                 Show the site's saved serving settings.
  settings set [--site n] key=value ...   Change saved serving settings, such as cleanUrls=false or
                                          spa=true.
  domains add|ls|rm [--site n] [domain]   Add a custom domain (with the DNS records to create), list
                                          them, or remove one.
  mounts ls <shell>                       List the sites mounted under paths of a shell site.
  mounts add <shell> /app1 <site>         Serve a site under a path of a shell site.
  mounts rm <shell> /app1                 Take a mounted site off that path.
  mcp                                     Run an MCP server on standard input and output for AI
                                          tools such as Claude Desktop, Cursor or VS Code. Its
                                          tools: list_sites, site_status, plan_deploy, deploy,
                                          list_deploys, rollback, get_access, set_access.
  update [--version X] [--check]          Install the latest release, or version X, after checking
                                          it against SHA256SUMS. Once a day other commands add a
                                          line when a new version exists (off with
                                          QUILLO_NO_UPDATE_CHECK=1; never with CI set, --json or
                                          mcp).
  version                                 Print the version.

Any command takes --org <slug-or-id> to act in an organization instead of your personal space.

Sites shared with you: site names are unique across quillo, so a shared site is found by its name
alone. A Deployer can deploy and roll back; a Viewer only reads.

Project file: quillo.json is looked for at the root of the deployed folder, then in the current
folder. Flags win over the environment, the environment over the file, the file over the defaults;
keys it does not know are warned about and ignored.
  "site"                                  the site's name
  "dir"                                   the folder to deploy, relative to the file
  "access"                                public, signed-in, org, emails or policy:<name>
  "emails", "domains"                     who is let in with emails: addresses, and e-mail domains
  "requests"                              {"enabled": true, "expiryDays": 30} lets people ask for
                                          access
  "identity"                              {"name", "icon", "background", "color", "message"}: how
                                          the sign-in page shows the site
  "activate"                              true makes every deploy live
  "settings"                              the serving settings: index files, cleanUrls,
                                          trailingSlash, spa, redirects, headers, cache rules
For example: {"site": "launch-notes", "dir": "dist", "access": "public"}

Errors: one plain sentence says what failed and whether trying again helps, then a dim line such as
"code QLX-…, reference XXXX-XXXX" to quote to support. --verbose adds the server's raw answer.

Environment:
  QUILLO_TOKEN                            a CI key used instead of your sign-in; a service-account
                                          key acts in its own space only, so --org is ignored with
                                          it
  QUILLO_DEPLOY_KEY                       the same, read when QUILLO_TOKEN is unset
  QUILLO_ORG                              the organization to act in when --org is not given
  QUILLO_SITE                             the site when --site is not given; wins over quillo.json
  QUILLO_DIR                              the folder to deploy when none is named on the command line
  QUILLO_ACCESS                           who can open the site: public, signed-in, org, emails or
                                          policy:<name>
  QUILLO_EMAILS                           the addresses let in with emails, as a comma list
  QUILLO_API, QUILLO_AUTH                 the service's API and sign-in addresses, for another
                                          installation
  QUILLO_HTTP_TIMEOUT                     the time limit of each request, such as 90s, 10m or 1h30m
                                          (default 30m); a pack upload must finish within it

Self-update: quillo update replaces this program with a release after checking it against the
release's SHA256SUMS; quillo update --check only tells whether a newer one exists.

Install: @INSTALL@    Read more: @DOCS@
)USAGE";

// Replaces the matches from left to right in its own copy of the text, so the caller's string is
// left alone unless it is moved in. Text without a match comes back unchanged, and that is not
// reported. `from` must not be empty: an empty string is found at every position, so the loop
// would never end. An empty `to` is fine and simply removes each match.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, not inside it. With "a@X@b", "@X@" and "12345",
  // the match is at 1, the text becomes "a12345b", and the next search starts at 1 + 5 = 6, on the
  // "b". Starting again at 1 would loop forever if `to` contained `from`. After a match at the
  // very end the start equals the length, which find accepts and answers with npos.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    // This may change the length and move the storage, so the loop holds an index rather than an
    // iterator or pointer, which could be left dangling. `at` still marks the start of the
    // inserted text afterwards, which the step of the loop counts on. Each call shifts the rest of
    // the text; that matters little here, as each marker stands in the usage text once.
    s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace

// Builds the text on the first call and hands out the same string from then on, so callers can
// hold the reference without copying for as long as the program runs normally. The text begins
// directly with "usage:" and already ends in a newline, so printing it needs no extra one.
const std::string& usageText() {
  // The inner call runs first, so the install command is in place before the documentation address
  // is filled in. The order shows only if a setting held a marker itself: "@DOCS@" inside the
  // install command would be replaced as well, but "@INSTALL@" inside the address would stay. The
  // markers must be spelled as in kUsage; one that differs is printed as it stands, with no error.
  // A static local is initialized once even when several threads make the first call together: the
  // others wait for it.
  static const std::string text = replaceAll(
      replaceAll(std::string(kUsage), "@INSTALL@", settings::kInstall), "@DOCS@", settings::kDocs);
  return text;
}

}  // namespace quillo::cli
