// The MCP server as a client on standard input meets it: any bytes, read as message lines and
// JSON-RPC requests, must be answered or refused without a crash, a hang or a leak. One tool is
// registered so that calls reach a handler.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mcp/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mcp = quillo::mcp;
  int in[2];
  if (::pipe(in) != 0) std::abort();
  // The input is at most what a pipe holds (the fuzzer is run with -max_len=65536).
  if (size > 0 && ::write(in[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(in[1]);
  int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    mcp::Server server({"fuzz", "Fuzz", "0.0.0"}, "");
    server.addRawTool(
        {"echo", "Echo", "Gives back its arguments.", {}}, {{"type", "object"}},
        {{"type", "object"}},
        [](const mcp::Json& args, const mcp::CancelToken&) -> quillo::Result<mcp::Json> {
          return mcp::Json{{"args", args}};
        });
    mcp::Streams streams;
    streams.in = in[0];
    streams.out = out;
    streams.maxLine = 1 << 16;
    (void)server.serve(streams);
  }
  ::close(in[0]);
  ::close(out);
  return 0;
}
