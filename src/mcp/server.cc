/*
 * Serves JSON-RPC messages line by line: the thread in serve() reads each line and hands it to a
 * Session, which answers simple requests on the spot and gives a tools/call its own detached
 * thread. A call is entered in a table under the mutex before its thread starts, and whoever takes
 * it out, the finishing call or a cancellation, settles whether an answer is written. Call threads
 * share ownership of the Session. A count of running threads lets serve() wait for them without
 * limit at the end of input, but only for a short grace period after an interrupt or a read
 * failure.
 */
#include "mcp/server.h"
#include "base/printable.h"

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace quillo::mcp {

const std::vector<std::string> kProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                    "2025-11-25"};

namespace {

// How long an interrupted server waits for cancelled calls to return before it gives up on them.
constexpr auto kStopGrace = std::chrono::seconds(2);

// A tool's failure travels as an ordinary JSON-RPC result marked isError, not as an "error"
// object; those are kept for requests that never reached a tool or could not start one.
Json errorResult(const std::string& text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"isError", true}};
}

Json successResult(Json structured) {
  // Encode first: `structured` is moved into the result below and holds nothing useful afterwards.
  std::string text = base::encodeJSON(structured);
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})},
              {"structuredContent", std::move(structured)}};
}

// One tool call that has not answered yet.
struct InFlight {
  CancelToken cancel;
  // Read and written under Session::mu_.
  bool dropped = false;  // cancelled: its answer is not written
};

// The state of one connection. Call threads hold it by shared pointer, so it outlives serve()
// when an interrupted server gives up on a call that does not return.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // Copies the names, the instructions and the shared tool pointers and keeps no reference to the
  // server, because a call thread may hold the session after serve() has returned. The diagnostics
  // stream is only pointed to, not owned.
  Session(const Server& server, const Streams& streams)
      : impl_(server.implementation()),
        instructions_(server.instructions()),
        out_(streams.out),
        diag_(streams.diag) {
    order_ = server.tools();
    // If two tools share a name, emplace keeps the first one for calls.
    for (auto& t : order_) tools_.emplace(t->info.name, t);
  }

  void handleLine(std::string_view line);
  void replyError(const Json& id, int code, const std::string& message);
  void log(const std::string& line);
  void cancelAll();
  // Waits until no call thread runs, at most `limit` when one is given; false when calls still
  // run.
  bool waitIdle(std::optional<std::chrono::steady_clock::duration> limit);

 private:
  void handleRequest(const Json& id, const std::string& method, const Json& params);
  void handleNotification(const std::string& method, const Json& params);
  void startCall(const Json& id, const Json& params);
  void runCall(const Json& id, const std::shared_ptr<const Tool>& tool, const Json& args,
               const std::shared_ptr<InFlight>& call);
  void reply(const Json& id, Json result);
  void send(const Json& msg);

  Json initializeResult(const Json& params) const;
  Json toolsList() const;

  Implementation impl_;
  std::string instructions_;
  std::vector<std::shared_ptr<const Tool>> order_;  // as registered
  std::map<std::string, std::shared_ptr<const Tool>, std::less<>> tools_;
  LineWriter out_;
  std::ostream* diag_;

  std::mutex mu_;  // guards everything below, and diag_
  std::condition_variable idle_;
  // The JSON text keeps ids of different types apart: 1 and "1" are two keys.
  std::map<std::string, std::shared_ptr<InFlight>> inflight_;  // by the id's JSON text
  // Counted apart from inflight_, since a cancelled call leaves the table at once while its thread
  // may still be running.
  int running_ = 0;                                            // call threads not yet ended
};

void Session::log(const std::string& line) {
  std::lock_guard lock(mu_);
  if (diag_ != nullptr) *diag_ << "quillo mcp: " << base::terminalSafe(line) << '\n' << std::flush;
}

void Session::send(const Json& msg) {
  // Call this without holding mu_: a failed write goes to log(), which locks mu_, and a std::mutex
  // must not be locked twice by one thread.
  if (Error e = out_.write(base::encodeJSON(msg)); !e.ok()) log(e.text());
}

void Session::reply(const Json& id, Json result) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Session::replyError(const Json& id, int code, const std::string& message) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Session::handleLine(std::string_view line) {
  // Blank lines, including a lone carriage return, are skipped without an answer.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto parsed = base::parseJSON(line);
  if (!parsed) {
    log(parsed.error().text());
    // The id cannot be known when the line does not parse, so the answer carries null.
    return replyError(nullptr, kParseError, "parse error: " + parsed.error().text());
  }
  const Json& msg = *parsed;
  if (msg.is_array()) return replyError(nullptr, kInvalidRequest, "batches are not supported");
  if (!msg.is_object()) {
    return replyError(nullptr, kInvalidRequest, "a message must be a JSON object");
  }
  auto idIt = msg.find("id");
  bool hasId = idIt != msg.end();
  Json id = nullptr;
  // An id of any other type leaves `id` null while hasId stays true. That tells "id":null, which
  // is refused below, from a missing id, which makes the message a notification.
  if (hasId && (idIt->is_string() || idIt->is_number_integer())) id = *idIt;
  auto methodIt = msg.find("method");
  if (methodIt == msg.end()) {
    // An answer to a request of ours; the server sends none, so there is nothing to match.
    if (msg.contains("result") || msg.contains("error")) return;
    return replyError(id, kInvalidRequest, "a request needs a \"method\"");
  }
  auto versionIt = msg.find("jsonrpc");
  if (versionIt == msg.end() || *versionIt != "2.0") {
    // Without an id the message is a notification, and JSON-RPC never answers those, so its
    // mistakes pass in silence here and in the two checks that follow.
    return hasId ? replyError(id, kInvalidRequest, "\"jsonrpc\" must be \"2.0\"") : void();
  }
  if (!methodIt->is_string()) {
    return hasId ? replyError(id, kInvalidRequest, "\"method\" must be a string") : void();
  }
  Json params = Json::object();
  // Missing and null params both become an empty object, so later code can call find() on params
  // without checking the type.
  if (auto p = msg.find("params"); p != msg.end() && !p->is_null()) {
    if (!p->is_object()) {
      return hasId ? replyError(id, kInvalidRequest, "\"params\" must be an object") : void();
    }
    params = *p;
  }
  std::string method = methodIt->get<std::string>();
  if (!hasId) return handleNotification(method, params);
  if (id.is_null()) {
    return replyError(nullptr, kInvalidRequest, "a request id must be a string or an integer");
  }
  handleRequest(id, method, params);
}

void Session::handleNotification(const std::string& method, const Json& params) {
  if (method != "notifications/cancelled") return;  // initialized and the rest need nothing
  auto it = params.find("requestId");
  if (it == params.end()) return;
  std::lock_guard lock(mu_);
  // The key must be built with the same dump() that startCall() used. A call that is unknown or
  // has already taken itself out of the table is ignored.
  auto call = inflight_.find(it->dump());
  if (call == inflight_.end()) return;
  // The call thread holds its own pointer to this entry, so it still sees the flag after the
  // erase. Erasing at once also frees the id for a new request.
  call->second->dropped = true;
  call->second->cancel.cancel();
  inflight_.erase(call);
}

void Session::handleRequest(const Json& id, const std::string& method, const Json& params) {
  if (method == "initialize") return reply(id, initializeResult(params));
  if (method == "ping") return reply(id, Json::object());
  if (method == "tools/list") return reply(id, toolsList());
  // Returns once the thread is started, so the reader can go on to further requests and
  // cancellations while the tool works.
  if (method == "tools/call") return startCall(id, params);
  replyError(id, kMethodNotFound, fmt::format("method not found: {}", method));
}

Json Session::initializeResult(const Json& params) const {
  std::string version = kProtocolVersions.back();
  if (auto v = params.find("protocolVersion"); v != params.end() && v->is_string()) {
    for (const auto& known : kProtocolVersions) {
      // With no match, or a version that is not a string, the newest stays: "2099-01-01" is
      // answered with "2025-11-25".
      if (*v == known) version = known;
    }
  }
  Json info = {{"name", impl_.name}, {"title", impl_.title}, {"version", impl_.version}};
  Json out = {{"protocolVersion", version},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo", std::move(info)}};
  if (!instructions_.empty()) out["instructions"] = instructions_;
  return out;
}

Json Session::toolsList() const {
  Json list = Json::array();
  for (const auto& t : order_) list.push_back(toolEntry(*t));
  return Json{{"tools", std::move(list)}};
}

void Session::startCall(const Json& id, const Json& params) {
  auto nameIt = params.find("name");
  if (nameIt == params.end() || !nameIt->is_string()) {
    return replyError(id, kInvalidParams, "tools/call needs the tool's \"name\"");
  }
  // The table of tools is filled in the constructor and not changed later, so it is read without
  // the lock.
  auto tool = tools_.find(nameIt->get<std::string>());
  if (tool == tools_.end()) {
    return replyError(id, kInvalidParams,
                      fmt::format("unknown tool \"{}\"", nameIt->get<std::string>()));
  }
  Json args = Json::object();
  // Arguments of the wrong type are passed on as they are; for tools added with addTool() the
  // decoding step reports them as an error result.
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) args = *a;

  auto call = std::make_shared<InFlight>();
  {
    std::lock_guard lock(mu_);
    // The entry and the count are both in place before the thread exists, so a cancellation on the
    // very next line finds the call and waitIdle() cannot miss it.
    if (!inflight_.emplace(id.dump(), call).second) {
      // Answered outside the lock below.
      call = nullptr;
    } else {
      ++running_;
    }
  }
  if (call == nullptr) {
    return replyError(id, kInvalidRequest,
                      fmt::format("request id {} is already in use", id.dump()));
  }
  try {
    // std::thread copies its arguments, so the new thread owns its id, its arguments and a share
    // of the session, the tool and the call. Nothing joins it; running_ stands in for that.
    std::thread(&Session::runCall, shared_from_this(), id, tool->second, std::move(args), call)
        .detach();
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(mu_);
      // No thread will run to do this clean-up, so the entry and the count are taken back here;
      // otherwise waitIdle() would wait for a call that never began.
      inflight_.erase(id.dump());
      --running_;
    }
    idle_.notify_all();
    replyError(id, kInternalError, fmt::format("cannot start the call: {}", e.what()));
  }
}

void Session::runCall(const Json& id, const std::shared_ptr<const Tool>& tool, const Json& args,
                      const std::shared_ptr<InFlight>& call) {
  Json result;
  try {
    // Runs without the lock, so that handlers can work side by side and a cancellation can get in.
    auto r = tool->handler(args, call->cancel);
    result = r ? successResult(std::move(*r)) : errorResult(r.error().text());
  } catch (const std::exception& e) {
    // An exception that left the thread's function would end the whole process.
    result = errorResult(fmt::format("internal error: {}", e.what()));
  }
  bool dropped;
  {
    std::lock_guard lock(mu_);
    dropped = call->dropped;
    // A dropped call was already erased by whoever cancelled it, and its id may by now belong to a
    // newer call, whose entry must stay.
    if (!dropped) inflight_.erase(id.dump());
  }
  // Answer before lowering the count, so that when waitIdle() returns true no answer is still
  // waiting to be written.
  if (!dropped) reply(id, std::move(result));
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  idle_.notify_all();
}

void Session::cancelAll() {
  std::lock_guard lock(mu_);
  for (auto& [key, call] : inflight_) {
    call->dropped = true;
    call->cancel.cancel();
  }
  inflight_.clear();
}

bool Session::waitIdle(std::optional<std::chrono::steady_clock::duration> limit) {
  std::unique_lock lock(mu_);
  // wait_for returns the condition's value, so false means that time ran out with calls still
  // running.
  if (limit) return idle_.wait_for(lock, *limit, [&] { return running_ == 0; });
  idle_.wait(lock, [&] { return running_ == 0; });
  return true;
}

}  // namespace

Json toolEntry(const Tool& tool) {
  Json ann = {{"title", tool.info.title}};
  const Annotations& a = tool.info.annotations;
  // Tests whether the hint is set, not whether it is true: a hint set to false is written as
  // false.
  if (a.readOnlyHint) ann["readOnlyHint"] = *a.readOnlyHint;
  if (a.destructiveHint) ann["destructiveHint"] = *a.destructiveHint;
  if (a.idempotentHint) ann["idempotentHint"] = *a.idempotentHint;
  if (a.openWorldHint) ann["openWorldHint"] = *a.openWorldHint;
  return Json{{"name", tool.info.name},
              {"title", tool.info.title},
              {"description", tool.info.description},
              {"inputSchema", tool.inputSchema},
              {"outputSchema", tool.outputSchema},
              {"annotations", std::move(ann)}};
}

Server::Server(Implementation impl, std::string instructions)
    : impl_(std::move(impl)), instructions_(std::move(instructions)) {
  // Non-blocking, so that interrupt() cannot hang in a signal handler when the pipe is full. If no
  // pipe can be made, both ends stay -1 and interrupt() does nothing.
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

Server::~Server() {
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void Server::addRawTool(ToolInfo info, Json inputSchema, Json outputSchema, RawHandler handler) {
  tools_.push_back(std::make_shared<const Tool>(
      Tool{std::move(info), std::move(inputSchema), std::move(outputSchema), std::move(handler)}));
}

void Server::interrupt() {
  if (stopPipe_[1] < 0) return;
  char b = 1;
  [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &b, 1);  // a full pipe is already stopped
}

Error Server::serve(const Streams& streams) {
  // Must be owned by a shared pointer, because startCall() uses shared_from_this().
  auto session = std::make_shared<Session>(*this, streams);
  LineReader reader(streams.in, stopPipe_[0], streams.maxLine);
  for (;;) {
    LineReader::Next n = reader.next();
    switch (n.status) {
      case LineReader::Status::line:
        session->handleLine(n.line);
        break;
      case LineReader::Status::tooLong: {
        std::string msg =
            fmt::format("message too long: a line may hold at most {} bytes", streams.maxLine);
        session->log(msg);
        // The line was not parsed, so its id is unknown and null is sent; the loop then goes on
        // with the next line.
        session->replyError(nullptr, kInvalidRequest, msg);
        break;
      }
      case LineReader::Status::end:
        // No time limit here: calls already accepted may finish and write their answers.
        session->waitIdle(std::nullopt);
        return Error();
      case LineReader::Status::stopped:
        session->cancelAll();
        // Cancelled handlers get the grace period to return; if one does not, the flag tells the
        // owner that its thread is still using things.
        if (!session->waitIdle(kStopGrace)) abandoned_ = true;
        return Error::other("interrupted");
      case LineReader::Status::failed:
        session->cancelAll();
        if (!session->waitIdle(kStopGrace)) abandoned_ = true;
        return n.error;
    }
  }
}

}  // namespace quillo::mcp
