/*
 * Turns the words after the command into a deploy preparation. prepare binds the flags to
 * variables, parses the words, copies the results into prepareArgs, chooses the streams for
 * people's lines and warnings, and then runs deploy::prepare over a rest client. A parsing or
 * usage error returns before that client is made.
 */
#include "cli/prepare.h"

#include <fmt/format.h>

#include "base/flags.h"
#include "cli/cli.h"

namespace quillo::cli {

Result<prepared> prepare(cli& c, std::string_view name, const std::vector<std::string>& words) {
  deploy::prepareArgs a;
  a.command = std::string(name);
  std::string dir;
  base::listFlag emails, domains;
  base::optBool activate;
  bool asJSON = false, yes = false;
  base::FlagSet fs(std::string(name), *c.errw);
  fs.stringVar(&a.flags.site, "site", "", "site name");
  fs.stringVar(&dir, "dir", "", "folder to deploy");
  fs.stringVar(&a.flags.access, "access", "", "set who can open the site after the deploy");
  fs.var(&emails, "email", "allowed email (repeatable)");
  fs.var(&domains, "domain", "allowed email domain, like example.com (repeatable)");
  fs.var(&activate, "activate", "make the deploy live");
  fs.boolVar(&a.prod, "prod", false, "treat as production: live even off main");
  fs.boolVar(&a.create, "create", false, "create the site if it is missing");
  fs.stringVar(&a.message, "message", "", "deploy message");
  fs.stringVar(&a.ref, "ref", "", "source ref (commit)");
  fs.stringVar(&a.configPath, "config", "", "serving settings file");
  // Both names write to the same variable, as do "yes" and "y" below, so when both are given the
  // later one wins.
  fs.stringVar(&a.configPath, "c", "", "serving settings file");
  fs.boolVar(&a.verbose, "verbose", false, "list the files left out");
  fs.boolVar(&asJSON, "json", false, "print JSON");
  fs.boolVar(&yes, "yes", false, "do not ask before a risky change");
  fs.boolVar(&yes, "y", false, "do not ask before a risky change");

  auto pos = base::parseInterspersed(fs, words);
  if (!pos) return fail(pos.error());
  if (pos->size() > 1) {
    return fail(Error::usage(fmt::format(
        "usage: quillo {} [dir] [--site <name>] [--create] [--activate] [--json]", name)));
  }
  // A folder given as a plain word wins over --dir: with "site --dir other" the folder is "site".
  a.flags.dir = pos->empty() ? dir : (*pos)[0];
  a.flags.emails = emails.items;
  a.flags.domains = domains.items;
  a.flags.activate = activate.value;
  a.tenant = c.tenant;
  // Holds `c` by reference, so the lookup must not be used after the cli is gone.
  a.env = [&c](std::string_view var) { return c.env.lookup(var); };

  // Where people's lines go, and how warnings are printed.
  prepared p;
  p.asJSON = asJSON;
  p.yes = yes;
  // With --json, lines for people go to the error stream and leave standard output to the JSON.
  p.human = asJSON ? c.errw : c.out;
  std::ostream& errw = *c.errw;
  config::Warn warn = [&errw](std::string_view text) {
    errw << "warning: " << text << '\n';
    errw.flush();
  };

  rest api(&c);
  auto core = deploy::prepare(api, a, *p.human, warn);
  if (!core) return fail(core.error());
  // Moves the result into the base part only, so asJSON, yes and human keep the values set above.
  static_cast<deploy::prepared&>(p) = std::move(*core);
  return p;
}

}  // namespace quillo::cli
