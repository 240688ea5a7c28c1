// Serving a server on the process's standard input and output.
#pragma once

#include "base/error.h"
#include "mcp/server.h"

namespace quillo::mcp {

// Serves `server` on standard input and output, with diagnostics on standard error, until the
// input ends (success) or the process receives SIGINT or SIGTERM ("interrupted"). SIGPIPE is
// ignored for the rest of the process, so a client that goes away makes writes fail instead of
// ending the process. The previous SIGINT and SIGTERM handlers are restored before it returns.
// Only one server may be served this way at a time.
Error serveStdio(Server& server);

}  // namespace quillo::mcp
