// "mounts": sites served under a path of another site (the shell). ls lists a shell's mounts,
// add mounts a site under a prefix, rm takes a prefix off. The service checks names and
// prefixes; only the shape of the command line is checked here.
#include <fmt/format.h>

#include "api/mounts.h"
#include "api/paths.h"
#include "base/printable.h"
#include "base/urlesc.h"
#include "cli/cli.h"

namespace quillo::cli {
namespace {

constexpr std::string_view kMountsUsage =
    "usage: quillo mounts ls <shell>  |  quillo mounts add <shell> /app1 <site>  |  quillo "
    "mounts rm <shell> /app1";

// The prefix without its leading and trailing "/".
std::string trimSlashes(std::string_view prefix) {
  while (prefix.starts_with('/')) prefix.remove_prefix(1);
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  return std::string(prefix);
}

}  // namespace

Error cli::mountsCmd(std::vector<std::string> args) {
  Error usage = Error::usage(std::string(kMountsUsage));
  if (args.empty()) return usage;
  const std::string action = args[0];
  const size_t want = action == "ls" ? 1 : action == "add" ? 3 : action == "rm" ? 2 : 0;
  if (want == 0 || args.size() - 1 != want) return usage;
  const std::string path = api::sitePath(args[1], "mounts");

  if (action == "rm") {
    std::string prefix = trimSlashes(args[2]);
    if (prefix.empty()) return usage;  // would name the mount list itself
    return json("DELETE", path + "/" + base::pathEscape(prefix), nullptr, Decoder());
  }
  if (action == "add") {
    base::JsonMap body = api::toBody(api::AddMountRequest{args[2], args[3]});
    api::AddMountResponse added;
    if (Error e = json("POST", path, &body, into(added)); !e.ok()) return e;
    *out << fmt::format(
        "{} is served at {}\nBuild it with base {} so its files and links stay under that "
        "path.\n",
        args[3], base::terminalSafe(added.Mount.URL), "/" + trimSlashes(args[2]) + "/");
    return Error();
  }
  api::ListMountsResponse list;
  if (Error e = json("GET", path, nullptr, into(list)); !e.ok()) return e;
  for (const auto& m : list.Mounts) {
    *out << fmt::format("/{}\t{}\t{}\n", base::terminalSafe(m.Prefix),
                        base::terminalSafe(m.SiteName), base::terminalSafe(m.URL));
  }
  return Error();
}

}  // namespace quillo::cli
