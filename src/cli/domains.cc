/*
 * Carries out the domain actions for one site. The words are checked first, then the site is
 * settled, and only then is the action's request sent, so a usage mistake sends nothing from here.
 * Adding and listing decode the answer into a record and print it; removal prints nothing on
 * success.
 */
#include "cli/domains.h"

#include <fmt/format.h>

#include "api/paths.h"
#include "base/flags.h"
#include "base/printable.h"
#include "base/strings.h"
#include "base/unicode_case.h"
#include "base/urlesc.h"
#include "cli/cli.h"
#include "cli/site_arg.h"

namespace quillo::cli {
namespace {

constexpr std::string_view kDomainsUsage =
    "usage: quillo domains add <domain> [--site <name>]  |  quillo domains ls [--site <name>]  "
    "|  quillo domains rm <domain> [--site <name>]";

}  // namespace

void records(std::ostream& out, const api::Domain& given) {
  // The values are the service's: none reaches the terminal with its control characters.
  api::Domain d = given;
  // Pointers let the loop rewrite the copy's fields in place; the caller's record keeps its raw
  // values.
  for (std::string* v : {&d.Name, &d.TxtName, &d.TxtValue, &d.CnameTarget, &d.IngressIP}) {
    *v = base::terminalSafe(*v);
  }
  out << fmt::format("Add these records at your DNS provider:\n  TXT    {}    {}\n", d.TxtName,
                     d.TxtValue);
  out << fmt::format("  CNAME  {}    {}   (a subdomain like docs.example.com)\n", d.Name,
                     d.CnameTarget);
  // DNS allows no CNAME beside other records of the same name, and a bare domain has some already,
  // hence the address record.
  if (!d.IngressIP.empty()) {
    out << fmt::format("  A      {}    {}   (a bare domain like example.com)\n", d.Name,
                       d.IngressIP);
  }
  out << "We check every few minutes and give up after 72 hours.\n";
}

// An unknown status comes back as a view of the argument itself, so the caller's string must
// outlive the result.
std::string_view statusWord(std::string_view status) {
  if (status == "STATUS_VERIFYING") return "verifying";
  if (status == "STATUS_VERIFIED") return "verified";
  if (status == "STATUS_CERT_PENDING") return "certificate pending";
  if (status == "STATUS_LIVE") return "live";
  if (status == "STATUS_ERROR") return "error";
  return status;
}

Error cli::domainsCmd(std::vector<std::string> args) {
  Error usage = Error::usage(std::string(kDomainsUsage));
  if (args.empty() || (args[0] != "add" && args[0] != "ls" && args[0] != "rm")) return usage;
  const std::string action = args[0];
  base::FlagSet flags("domains", *errw);
  std::string flagSite;
  flags.stringVar(&flagSite, "site", "", "site name");
  auto words = base::parseInterspersed(flags, {args.begin() + 1, args.end()});
  if (!words) return words.error();
  if (action == "ls" ? !words->empty() : words->size() != 1) return usage;
  const std::string domain = action == "ls" ? "" : (*words)[0];
  // A quoted blank such as " " passes the count above and is stopped here, before it becomes a
  // request.
  if (action != "ls" && base::trimSpace(domain).empty()) return usage;

  siteconfig::Warn warn = [this](std::string_view w) { *errw << "warning: " << w << '\n'; };
  // Two outcomes are kept apart: a failed search returns its own error, while a search that finds
  // no name gets the hint below.
  auto found = siteFromHere(flagSite, env.site, warn, UnreadableProject::fail);
  if (!found) return found.error();
  const std::string site = std::move(*found);
  if (site.empty()) {
    return Error::other("which site? pass --site <name>, or run this where quillo.json is");
  }
  const std::string path = api::sitePath(site, "domains");

  if (action == "rm") {
    // Escaped so that the name stays one path segment. The empty decoder means the answer's body
    // is not read.
    return json("DELETE", path + "/" + base::pathEscape(base::lowerText(domain)), nullptr,
                Decoder());
  }
  if (action == "add") {
    base::JsonMap body = api::toBody(api::AddDomainRequest{domain});
    api::AddDomainResponse added;
    if (Error e = json("POST", path, &body, into(added)); !e.ok()) return e;
    records(*out, added.Domain);
    return Error();
  }
  api::ListDomainsResponse list;
  if (Error e = json("GET", path, nullptr, into(list)); !e.ok()) return e;
  // Cleaning comes after statusWord because an unknown status passes through it unchanged. An
  // empty list prints nothing.
  for (const auto& d : list.Domains) {
    *out << fmt::format("{}\t{}\t{}\n", base::terminalSafe(d.Name),
                        base::terminalSafe(statusWord(d.Status)), base::terminalSafe(d.ErrorText));
  }
  return Error();
}

}  // namespace quillo::cli
