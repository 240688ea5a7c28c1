// The MCP tool set: eleven tools that list, inspect, plan, deploy and roll back sites, read and
// set who may open them, and manage mounts. It knows nothing of the command line: the caller
// hands it the service's request function and the rest of `Options`, and gets an MCP server
// with the tools registered.
//
// Calls may run at the same time; the tools keep no state between or during calls, and share
// only the options, which never change after New.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "api/api.h"
#include "mcp/server.h"
#include "net/http.h"

namespace quillo::mcptools {

struct Options {
  // The service's request function; it must be safe for several calls at once. Must outlive
  // the server.
  api::API* API = nullptr;
  // Used only for pack uploads; when null, New makes a plain client. Must outlive the server.
  const net::Client* HC = nullptr;
  // Files come inline in the call (true) or from a folder on this computer (false).
  bool Hosted = false;
  // Reported as the server's version.
  std::string Version;
  // The site of a local folder, for a call that names none; may be empty.
  std::function<std::string(const std::string& dir)> SiteFromDir;
  // The message and source ref that describe a local folder's commit; may be empty.
  std::function<std::pair<std::string, std::string>(const std::string& dir)> MessageFor;
};

inline constexpr const char* kInstructions =
    "Tools for quillo, which hosts static sites. Deploys are previews unless prod is true; a "
    "preview never changes what visitors see. Call plan_deploy first to see what a deploy would "
    "change.";

// Builds the tool set and an MCP server named "quillo" with the tools registered in their order.
std::unique_ptr<mcp::Server> New(Options o);

}  // namespace quillo::mcptools
