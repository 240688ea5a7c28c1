// An MCP server over newline-delimited JSON-RPC 2.0: it answers initialization, ping and the
// tool listing itself from its registrations, and runs tool calls, several at once, each on its
// own thread. Every answer is written whole, one line at a time.
//
// Tool results follow one rule: arguments that do not fit the input schema give an error result
// whose text begins "validating \"arguments\": " and the handler is not called; a handler's
// error gives an error result with the error's text as its one text content; a handler's record
// is the structured content, and its compact JSON the one text content.
//
// Tools are registered before serve() runs and never change after.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "mcp/cancel.h"
#include "mcp/framing.h"
#include "mcp/record.h"

namespace quillo::mcp {

// The protocol versions spoken, oldest first; the last is offered to a client that asks for
// any other.
extern const std::vector<std::string> kProtocolVersions;

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct Implementation {
  std::string name;
  std::string title;
  std::string version;
};

// Tool annotations; a hint left unset is not written.
struct Annotations {
  std::optional<bool> readOnlyHint;
  std::optional<bool> destructiveHint;
  std::optional<bool> idempotentHint;
  std::optional<bool> openWorldHint;
};

struct ToolInfo {
  std::string name;
  std::string title;
  std::string description;
  Annotations annotations;
};

// A tool with its arguments still JSON: returns the structured result, or the error text of an
// error result (the argument check included).
using RawHandler = std::function<Result<Json>(const Json& args, const CancelToken& cancel)>;

struct Tool {
  ToolInfo info;
  Json inputSchema;
  Json outputSchema;
  RawHandler handler;
};

// Where and how a connection is served.
struct Streams {
  int in = 0;
  int out = 1;
  std::ostream* diag = nullptr;  // diagnostics; none when null
  size_t maxLine = kMaxLine;
};

class Server {
 public:
  Server(Implementation impl, std::string instructions);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a tool whose arguments decode into `In` and whose result encodes from `Out`.
  // Both records must outlive the server.
  template <class In, class Out>
  void addTool(ToolInfo info, const Record<In>& in, const Record<Out>& out,
               std::function<Result<Out>(const In&, const CancelToken&)> handler) {
    addRawTool(std::move(info), in.schema(), out.schema(),
               [&in, &out, handler = std::move(handler)](
                   const Json& args, const CancelToken& cancel) -> Result<Json> {
                 In a{};
                 if (Error e = in.decode(args, a); !e.ok()) {
                   return fail(Error::other("validating \"arguments\": " + e.text()));
                 }
                 auto r = handler(a, cancel);
                 if (!r) return fail(r.error());
                 return out.encode(*r);
               });
  }
  void addRawTool(ToolInfo info, Json inputSchema, Json outputSchema, RawHandler handler);

  const Implementation& implementation() const { return impl_; }
  const std::string& instructions() const { return instructions_; }
  std::vector<std::shared_ptr<const Tool>> tools() const { return tools_; }

  // Serves one connection. Returns success at the end of input, once the calls in flight have
  // answered; fails with "interrupted" after interrupt(), when the calls in flight are cancelled
  // and their answers dropped, or when reading the input fails. Call it once.
  Error serve(const Streams& streams);

  // Ends serve() as described there. Safe to call from a signal handler and from any thread,
  // before or during serve().
  void interrupt();

  // True once serve() has returned with calls still running: they may go on using what their
  // handlers reach (the service, the HTTP client) until the process ends, so none of it may be
  // torn down.
  bool abandonedCalls() const { return abandoned_.load(); }

 private:
  Implementation impl_;
  std::string instructions_;
  std::vector<std::shared_ptr<const Tool>> tools_;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> abandoned_{false};
};

// The tools/list entry of a tool.
Json toolEntry(const Tool& tool);

}  // namespace quillo::mcp
