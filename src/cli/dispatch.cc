// The order of one run and the command table. The order is fixed: help and version first,
// update and login before any credential, whoami before any renewal, the organization only once
// the token is known to be good, then the table.
#include <cstdlib>
#include <ostream>

#include "base/settings.h"
#include "cli/cli.h"
#include "cli/usage.h"

namespace quillo::cli {
namespace {

enum class Count { any, exactly, atLeast };

struct command {
  std::vector<std::string_view> words;  // the command words, compared exactly
  Count count;
  size_t n;  // the number of words the whole command line must have, with `count`
  Error (*handler)(cli& c, std::vector<std::string> rest);
};

const command kCommands[] = {
    {{"mcp"}, Count::any, 0, [](cli& c, auto rest) { return c.mcpServe(std::move(rest)); }},
    {{"init"}, Count::any, 0, [](cli& c, auto rest) { return c.init(std::move(rest)); }},
    {{"plan"}, Count::any, 0, [](cli& c, auto rest) { return c.plan(std::move(rest)); }},
    {{"pull"}, Count::any, 0, [](cli& c, auto rest) { return c.pull(std::move(rest)); }},
    {{"apply"}, Count::any, 0, [](cli& c, auto rest) { return c.apply(std::move(rest)); }},
    // NOLINTNEXTLINE(performance-unnecessary-value-param): handlers take the words by value
    {{"sites", "ls"}, Count::exactly, 2, [](cli& c, auto) { return c.sitesLs(); }},
    {{"sites", "create"},
     Count::exactly,
     3,
     [](cli& c, auto rest) { return c.sitesCreate(rest[0]); }},
    {{"access", "policy"},
     Count::atLeast,
     2,
     [](cli& c, auto rest) { return c.accessPolicyCmd(std::move(rest)); }},
    {{"access", "set"},
     Count::atLeast,
     4,
     [](cli& c, auto rest) { return c.accessSet(std::move(rest)); }},
    {{"deploy"}, Count::any, 0, [](cli& c, auto rest) { return c.deploy(std::move(rest)); }},
    {{"mounts"}, Count::any, 0, [](cli& c, auto rest) { return c.mountsCmd(std::move(rest)); }},
    {{"domains"}, Count::any, 0, [](cli& c, auto rest) { return c.domainsCmd(std::move(rest)); }},
    {{"activate"},
     Count::exactly,
     3,
     [](cli& c, auto rest) { return c.activate(rest[0], rest[1]); }},
    {{"settings"}, Count::any, 0, [](cli& c, auto rest) { return c.settingsCmd(std::move(rest)); }},
};

bool startsWith(const std::vector<std::string>& words, const std::vector<std::string_view>& cmd) {
  if (words.size() < cmd.size()) return false;
  for (size_t i = 0; i < cmd.size(); ++i) {
    if (words[i] != cmd[i]) return false;
  }
  return true;
}

Error usageError() {
  return Error::usage(usageText());
}

}  // namespace

Error cli::run(std::vector<std::string> words) {
  if (words.empty()) {
    *out << usageText() << '\n';
    return Error();
  }
  const std::string& first = words[0];
  if (first == "-h" || first == "help" || first == "--help") {
    *out << usageText();
    return Error();
  }
  if (first == "version" || first == "--version") {
    *out << versionLine() << '\n';
    return Error();
  }
  // Every command from here on may talk to the network: libcurl loads while it starts.
  net::preloadCurl();
  auto limit = env.requestTimeout();
  if (!limit) return limit.error();
  hc.setTimeout(*limit, "QUILLO_HTTP_TIMEOUT");
  if (first == "update") return update({words.begin() + 1, words.end()});
  if (first == "login") return login({words.begin() + 1, words.end()});

  for (const auto& w : words) {
    if (w == "--verbose") verbose = true;
  }
  if (Error e = loadAuth(); !e.ok()) return e;
  if (first == "whoami") return whoami({words.begin() + 1, words.end()});
  if (Error e = freshen(Renew::ifDue); !e.ok()) return e;

  auto [rest, org] = stripOrg(words);
  if (org.empty()) org = env.org;
  if (!org.empty() && !bearer().starts_with(settings::kServiceKeyPrefix)) {
    auto id = resolveOrg(org);
    if (!id) return id.error();
    tenant = *id;
  }

  for (const command& cmd : kCommands) {
    if (!startsWith(rest, cmd.words)) continue;
    bool fits = cmd.count == Count::any || (cmd.count == Count::exactly && rest.size() == cmd.n) ||
                (cmd.count == Count::atLeast && rest.size() >= cmd.n);
    if (!fits) return usageError();
    return cmd.handler(*this, {rest.begin() + static_cast<long>(cmd.words.size()), rest.end()});
  }
  return usageError();
}

}  // namespace quillo::cli
