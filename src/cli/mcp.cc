#include "cli/mcp.h"

#include <memory>

#include "base/settings.h"
#include "cli/cli.h"
#include "config/project_file.h"
#include "deploy/git.h"
#include "mcp/stdio.h"
#include "mcptools/tools.h"

namespace quillo::cli {

std::string SiteFromDir(const std::string& dir) {
  // A project file that cannot be read names no site; the deploy itself then reports it.
  auto file = config::loadConfig([](std::string_view) {}, {dir});
  return config::siteName(file ? *file : std::nullopt);
}

std::pair<std::string, std::string> MessageFor(const std::string& dir) {
  auto g = deploy::readGit({dir});
  if (!g) return {"", ""};
  return {g->message(), g->ref()};
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): every command takes its words by value
Error cli::mcpServe(std::vector<std::string> args) {
  if (!args.empty()) return Error::usage("usage: quillo mcp");
  auto service = std::make_unique<rest>(this);
  mcptools::Options o;
  o.API = service.get();
  o.HC = &hc;
  o.Hosted = false;
  o.Version = std::string(settings::kVersion);
  o.SiteFromDir = SiteFromDir;
  o.MessageFor = MessageFor;
  auto server = mcptools::New(std::move(o));
  Error result = mcp::serveStdio(*server);
  if (server->abandonedCalls()) {
    // A call that did not stop in time still uses the service and the HTTP client: they stay,
    // and the entry ends the process without tearing anything down.
    (void)service.release();
    (void)server.release();
    abandoned = true;
  }
  return result;
}

}  // namespace quillo::cli
