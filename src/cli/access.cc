// The access commands: "access set" gives a site a rule of its own; "access policy" lists the
// account's reusable policies, shows one, or makes a site use one.
#include <map>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/json.h"
#include "base/printable.h"
#include "base/quote.h"
#include "base/strings.h"
#include "cli/access_label.h"
#include "cli/cli.h"
#include "cli/usage.h"
#include "config/checks.h"
#include "deploy/access.h"

namespace quillo::cli {
namespace {

constexpr const char* kPolicyUsage =
    "usage: quillo access policy ls  |  quillo access policy show <name>  |  quillo access policy "
    "attach <site> <name>";

// "1 site", "0 sites", "2 days".
std::string unit(int64_t n, std::string_view noun) {
  if (n == 1) return "1 " + std::string(noun);
  return fmt::format("{} {}s", n, noun);
}

// Pads by byte count, which suits the ASCII labels of "show"; table cells that may hold other
// characters go through padCell.
std::string padRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// The displayed width of a cell: its characters, not its bytes.
size_t width(const std::string& s) {
  size_t n = 0;
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "caf" plus C3 A9 is five
  // bytes but has width 4.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string padCell(const std::string& s, size_t w) {
  // The comparison is needed because the subtraction is unsigned and would wrap to a huge count
  // for a cell wider than `w`.
  return s + std::string(w > width(s) ? w - width(s) : 0, ' ');
}

}  // namespace

// Takes the site, the mode word and then the addresses: "blog emails a b" becomes MODE_EMAILS with
// the addresses a and b. Word count and mode are checked before a request is built. Words after
// the mode are passed on for every mode, and the rule's domain list is left empty.
Error cli::accessSet(std::vector<std::string> args) {
  if (args.size() < 2) return Error::usage(usageText());
  static const std::map<std::string, std::string, std::less<>> kModes = {
      {"public", "MODE_PUBLIC"},
      {"signed-in", "MODE_SIGNED_IN"},
      {"members", "MODE_MEMBERS"},
      {"emails", "MODE_EMAILS"}};
  const std::string& site = args[0];
  auto mode = kModes.find(args[1]);
  if (mode == kModes.end()) return Error::other("unknown mode " + base::quote(args[1]));
  api::SetAccessRequest req;
  req.Access = api::AccessRule{mode->second, {args.begin() + 2, args.end()}, {}};
  req.AccessDomains = api::WithDomains::no;
  rest r(this);
  auto ignored = deploy::putAccess(r, site, api::toBody(req));
  // Only the success of the call matters here; the answer itself is dropped and nothing is
  // printed.
  return ignored ? Error() : ignored.error();
}

// Picks the branch by the first word and by the number of words left after the flags. A known
// action with the wrong number of words therefore matches no branch and ends in the usage error,
// just as an unknown action does.
Error cli::accessPolicyCmd(std::vector<std::string> args) {
  Error usage = Error::usage(kPolicyUsage);
  if (args.empty()) return usage;
  const std::string action = args[0];
  base::FlagSet fs("access policy", *errw);
  bool asJSON = false;
  fs.boolVar(&asJSON, "json", false, "print JSON");
  // The action is taken before flags are parsed, so "ls --json" works, while "--json ls" makes
  // "--json" the action and gets the usage error.
  auto words = base::parseInterspersed(fs, {args.begin() + 1, args.end()});
  if (!words) return words.error();
  // Affects wording only: accessLabel says "Your organization" for a members rule when a tenant is
  // set, else "Only you".
  const bool inOrg = !tenant.empty();
  rest r(this);

  if (action == "ls" && words->empty()) {
    auto all = deploy::policies(r);
    if (!all) return all.error();
    if (asJSON) {
      base::Json list = base::Json::array();
      for (const auto& p : *all) list.push_back(api::toJSON(p));
      return base::writeJSON(*out, list);
    }
    // Rows are collected first because a column's width is known only after the last policy. The
    // cells are stored as they will be printed, so the widths include the " (default)" suffix and
    // the effect of terminalSafe.
    std::vector<std::array<std::string, 3>> rows;
    size_t w0 = 0, w1 = 0;
    for (const auto& p : *all) {
      std::array<std::string, 3> row{base::terminalSafe(p.Name) + (p.IsDefault ? " (default)" : ""),
                                     accessLabel(p.Rule, inOrg),
                                     unit(static_cast<int64_t>(p.SiteNames.size()), "site")};
      w0 = std::max(w0, width(row[0]));
      w1 = std::max(w1, width(row[1]));
      rows.push_back(std::move(row));
    }
    for (const auto& row : rows) {
      *out << padCell(row[0], w0 + 2) << padCell(row[1], w1 + 2) << row[2] << '\n';
    }
    out->flush();
    return Error();
  }

  if (action == "show" && words->size() == 1) {
    auto p = deploy::findPolicy(r, (*words)[0]);
    if (!p) return p.error();
    if (asJSON) return base::writeJSON(*out, api::toJSON(*p));
    std::string requests = "off";
    if (p->Requests.Enabled) {
      // Zero days stands for no expiry and is put in words; 1 gives "1 day" and 30 gives "30
      // days".
      requests = "on, approvals last " + (p->Requests.ExpiryDays == 0
                                              ? std::string("until removed")
                                              : unit(p->Requests.ExpiryDays, "day"));
    }
    *out << base::terminalSafe(p->Name) << (p->IsDefault ? "  (the default for new sites)" : "")
         << '\n'
         << padRight("Who can open", 14) << accessLabel(p->Rule, inOrg) << '\n'
         << padRight("Requests", 14) << requests << '\n'
         << padRight("Sites", 14)
         << (p->SiteNames.empty() ? std::string("none yet")
                                  : base::terminalSafe(base::join(p->SiteNames, ", ")))
         << '\n';
    out->flush();
    return Error();
  }

  if (action == "attach" && words->size() == 2) {
    const std::string& site = (*words)[0];
    // Checked before the policy is looked up, so a malformed site name ends the command before the
    // service is asked for anything.
    if (Error e = config::checkName(site); !e.ok()) return e;
    auto p = deploy::findPolicy(r, (*words)[1]);
    if (!p) return p.error();
    api::SetAccessRequest req;
    // The request refers to the policy by its id, which is why the name has to be resolved first.
    // The rule field that accessSet fills stays unset here.
    req.PolicyID = p->PolicyID;
    auto ignored = deploy::putAccess(r, site, api::toBody(req));
    if (!ignored) return ignored.error();
    *out << site << " now uses the policy " << base::quote(p->Name) << ".\n";
    out->flush();
    return Error();
  }
  return usage;
}

}  // namespace quillo::cli
