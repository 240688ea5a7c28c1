/*
 * Drives a server over pipes as a client would: Connection runs serve() on a second thread, writes
 * request lines to its input and reads the answers from its output. The fixture offers an echo
 * tool whose text argument can also select a failure; tests that need a blocking or cancellable
 * handler build a server of their own. Those that cancel or interrupt first wait for the handler
 * to signal that it has started, so that they act on a call that is really running. finish()
 * closes the input and hands over what serve() returned, which can be taken only once.
 */
#include "mcp/server.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillo::mcp {
namespace {

using namespace std::chrono_literals;

struct EchoArgs {
  std::string text;
  int wait = 0;  // milliseconds
};
struct EchoOut {
  std::string text;
};

const Record<EchoArgs>& echoArgs() {
  // Static because addTool() keeps references to the records, which must outlive every server
  // built from them.
  static const auto r = Record<EchoArgs>()
                            .text("text", &EchoArgs::text, Need::required, "what to send back")
                            .integer("wait", &EchoArgs::wait, Need::optional);
  return r;
}
const Record<EchoOut>& echoOut() {
  static const auto r = Record<EchoOut>().text("text", &EchoOut::text, Need::required);
  return r;
}

// Runs a server on pipes, on its own thread.
class Connection {
 public:
  explicit Connection(Server& server, size_t maxLine = kMaxLine) : server_(server) {
    EXPECT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out_, O_CLOEXEC), 0);
    // launch::async forces a real thread; a deferred task would not run until its result was asked
    // for, and the test would wait for answers in vain.
    done_ = std::async(std::launch::async, [this, maxLine] {
      // The write end is closed as soon as serve() returns, so readLine() sees the end of the
      // stream at once instead of waiting out its time limit.
      Error e = server_.serve(Streams{in_[0], out_[1], &diag_, maxLine});
      ::close(out_[1]);
      return e;
    });
  }
  ~Connection() {
    // Closing the input lets serve() end. Only after that may the other ends be closed, since the
    // serving thread uses them. The future is no longer valid if finish() has already taken the
    // result.
    closeInput();
    if (done_.valid()) done_.wait();
    ::close(in_[0]);
    ::close(out_[0]);
  }

  void send(std::string_view bytes) {
    std::string s(bytes);
    size_t off = 0;
    while (off < s.size()) {
      // A pipe may accept only part of a large message, so the rest is sent in further rounds.
      ssize_t n = ::write(in_[1], s.data() + off, s.size() - off);
      ASSERT_GT(n, 0);
      off += static_cast<size_t>(n);
    }
  }
  void line(std::string_view msg) { send(std::string(msg) + "\n"); }

  // The next line the server writes, or "" after 10 s or at its end.
  std::string readLine() {
    for (;;) {
      // Look in the buffer first: one read may have brought several lines, and polling would then
      // wait for bytes that have already arrived.
      if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      pollfd p{out_[0], POLLIN, 0};
      // The limit holds for each wait, so a long answer that keeps arriving in pieces is not cut
      // off.
      if (::poll(&p, 1, 10000) <= 0) return "";
      char chunk[65536];
      ssize_t n = ::read(out_[0], chunk, sizeof chunk);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  Json read() {
    std::string l = readLine();
    // Parsing an empty string would throw; null makes the test's own checks fail instead.
    if (l.empty()) return nullptr;
    return Json::parse(l);
  }
  // Takes the next line as the answer, so use it only when no other call could answer in between.
  Json call(std::string_view msg) {
    line(msg);
    return read();
  }

  void closeInput() {
    if (in_[1] >= 0) ::close(in_[1]);
    // Marks the descriptor closed, so that the destructor does not close the same number again
    // after something else has received it.
    in_[1] = -1;
  }
  Error finish() {
    closeInput();
    return done_.get();
  }
  // Leaves the result in place, so finish() can still be called afterwards.
  bool finishedWithin(std::chrono::milliseconds d) {
    return done_.wait_for(d) == std::future_status::ready;
  }

 private:
  Server& server_;
  // Index 0 is the read end and 1 the write end: the server holds in_[0] and out_[1], the test the
  // other two.
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::ostringstream diag_;
  std::string buf_;
  std::future<Error> done_;
};

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : server({"quillo", "quillo", "1.2.3"}, "Use the tools.") {
    // Sets one hint to true, one to false and leaves two unset, so the listing test can tell a
    // false hint from a missing one.
    server.addTool<EchoArgs, EchoOut>(
        {"echo",
         "Echo",
         "Sends the text back.",
         {.readOnlyHint = true,
          .destructiveHint = {},
          .idempotentHint = {},
          .openWorldHint = false}},
        echoArgs(), echoOut(), [this](const EchoArgs& a, const CancelToken&) -> Result<EchoOut> {
          // Counted before anything can fail, so the tests can tell whether the handler was
          // reached at all.
          ++calls;
          if (a.wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.wait));
          if (a.text == "fail") return fail(Error::plain("it failed <badly>"));
          // The byte 0xff never occurs in valid UTF-8.
          if (a.text == "bad bytes") return fail(Error::plain("no such file a\xff.html"));
          return EchoOut{a.text};
        });
  }
  Server server;
  // Atomic because the handler raises it on call threads while the test reads it.
  std::atomic<int> calls{0};
};

// Each spoken version comes back as asked; an unknown one, a number and a missing field all get
// the newest.
TEST_F(ServerTest, InitializeAnswersTheClientsVersionWhenSpokenElseTheNewest) {
  Connection c(server);
  struct Case {
    const char* params;
    const char* want;
  } cases[] = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2099-01-01"})", "2025-11-25"},
      {R"({"protocolVersion":7})", "2025-11-25"},
      {"{}", "2025-11-25"},
  };
  int id = 0;
  for (const auto& cs : cases) {
    // In a fmt string a doubled brace stands for a single one, so the first case sends
    // {"jsonrpc":"2.0","id":1,...}.
    Json r = c.call(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"initialize","params":{}}})",
                                ++id, cs.params));
    EXPECT_EQ(r["id"], id);
    EXPECT_EQ(r["result"]["protocolVersion"], cs.want) << cs.params;
  }
  // Has no params at all, and a string id that must come back as a string.
  Json r = c.call(R"({"jsonrpc":"2.0","id":"s","method":"initialize"})");
  EXPECT_EQ(r["id"], "s");
  EXPECT_EQ(r["result"]["capabilities"], Json::parse(R"({"tools":{"listChanged":false}})"));
  EXPECT_EQ(r["result"]["serverInfo"],
            Json::parse(R"({"name":"quillo","title":"quillo","version":"1.2.3"})"));
  EXPECT_EQ(r["result"]["instructions"], "Use the tools.");
  EXPECT_TRUE(c.finish().ok());
}

TEST_F(ServerTest, ListsToolsWithTitlesSchemasAndOnlyTheHintsSet) {
  Connection c(server);
  // No initialize and no initialized notification: both are tolerated.
  Json r = c.call(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_EQ(r["result"]["tools"].size(), 1u);
  const Json& t = r["result"]["tools"][0];
  EXPECT_EQ(t["name"], "echo");
  EXPECT_EQ(t["title"], "Echo");
  EXPECT_EQ(t["description"], "Sends the text back.");
  EXPECT_EQ(t["inputSchema"], echoArgs().schema());
  EXPECT_EQ(t["outputSchema"], echoOut().schema());
  // Compares the whole object, so a hint left unset would fail the test even if it were written as
  // null.
  EXPECT_EQ(t["annotations"],
            Json::parse(R"({"title":"Echo","readOnlyHint":true,"openWorldHint":false})"));
}

TEST_F(ServerTest, AnswersProtocolErrorsWithTheirCodesAndNeverAnswersNotifications) {
  Connection c(server);
  // `id` is what the answer must carry. The second case lacks its closing brace, so its id 1 is
  // never read and null is expected; an id that is null or an object is answered with null too.
  struct Case {
    const char* line;
    int code;
    Json id;
  } cases[] = {
      {"{not json", kParseError, nullptr},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list")", kParseError, nullptr},
      {"[1,2]", kInvalidRequest, nullptr},
      {"42", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"1.0","id":2,"method":"ping"})", kInvalidRequest, 2},
      {R"({"jsonrpc":"2.0","id":3})", kInvalidRequest, 3},
      {R"({"jsonrpc":"2.0","id":4,"method":5})", kInvalidRequest, 4},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":[1]})", kInvalidRequest, 5},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":6,"method":"resources/list"})", kMethodNotFound, 6},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"nope"}})", kInvalidParams,
       7},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{}})", kInvalidParams, 8},
  };
  for (const auto& cs : cases) {
    // Notifications in between must not be answered: the next line read is the case's answer.
    c.line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    c.line(R"({"jsonrpc":"2.0","method":"no/such/thing","params":{"x":1}})");
    // No call has the id 99, so this cancellation must pass without effect.
    c.line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})");
    c.line(R"({"jsonrpc":"2.0","result":{},"id":12})");  // an answer: nothing to say
    c.line("");
    Json r = c.call(cs.line);
    EXPECT_EQ(r["error"]["code"], cs.code) << cs.line;
    EXPECT_EQ(r["id"], cs.id) << cs.line;
    EXPECT_EQ(r["jsonrpc"], "2.0");
  }
  // After all those errors the same connection must still serve an ordinary request.
  EXPECT_EQ(c.call(R"({"jsonrpc":"2.0","id":"p","method":"ping"})"),
            Json::parse(R"({"jsonrpc":"2.0","id":"p","result":{}})"));
  EXPECT_TRUE(c.finish().ok());
}

TEST_F(ServerTest, ToolResultsCarryStructuredContentErrorsOrTheArgumentCheck) {
  Connection c(server);
  Json ok = c.call(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"a<b"}}})");
  EXPECT_EQ(ok["result"]["structuredContent"], Json::parse(R"({"text":"a<b"})"));
  ASSERT_EQ(ok["result"]["content"].size(), 1u);
  EXPECT_EQ(ok["result"]["content"][0]["type"], "text");
  // Parses the text before comparing, so the check does not depend on how the JSON is spaced.
  EXPECT_EQ(Json::parse(ok["result"]["content"][0]["text"].get<std::string>()),
            ok["result"]["structuredContent"]);
  EXPECT_FALSE(ok["result"].contains("isError"));

  Json failed = c.call(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"text":"fail"}}})");
  // Comparing the whole result also shows that a failure carries no structuredContent.
  EXPECT_EQ(
      failed["result"],
      Json::parse(R"({"content":[{"type":"text","text":"it failed <badly>"}],"isError":true})"));
  EXPECT_EQ(calls, 2);

  // Text that is not valid UTF-8 (a file name in an error) is written with the bad bytes
  // replaced, never dropped with the answer.
  Json replaced = c.call(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"text":"bad bytes"}}})");
  // The three bytes ef bf bd are U+FFFD, the replacement character, put in place of the single
  // byte 0xff.
  EXPECT_EQ(replaced["result"]["content"][0]["text"], "no such file a\xef\xbf\xbd.html");

  // These reach a known tool but do not fit its schema, so they come back as results with isError
  // and not as JSON-RPC errors.
  struct Case {
    const char* arguments;
    const char* text;
  } bad[] = {
      {R"({"text":5})",
       "validating \"arguments\": property \"text\": has type integer, want string"},
      {"{}", "validating \"arguments\": missing required property \"text\""},
      {R"("x")", "validating \"arguments\": has type string, want object"},
      {R"({"text":"a","more":1})", "validating \"arguments\": unexpected property \"more\""},
  };
  int id = 10;
  for (const auto& b : bad) {
    Json r = c.call(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"echo","arguments":{}}}}})",
        ++id, b.arguments));
    EXPECT_EQ(r["result"]["isError"], true);
    EXPECT_EQ(r["result"]["content"][0]["text"], b.text);
    EXPECT_FALSE(r["result"].contains("structuredContent"));
  }
  EXPECT_EQ(calls, 3);  // the handler never saw the bad arguments
}

TEST_F(ServerTest, ServesCallsAtOnceAndWritesEachAnswerWhole) {
  // Each call waits until all have started, so they can only finish if they run side by side.
  constexpr int kCalls = 8;
  std::atomic<int> started{0};
  Server s({"t", "t", "0"}, "");
  s.addTool<EchoArgs, EchoOut>(
      {"big", "Big", "", {}}, echoArgs(), echoOut(),
      [&](const EchoArgs& a, const CancelToken&) -> Result<EchoOut> {
        ++started;
        // The limit turns a server that runs calls one by one into a failed test rather than a
        // hang.
        auto until = std::chrono::steady_clock::now() + 10s;
        while (started < kCalls && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(1ms);
        }
        // 1 << 20 is 1 MiB, and the answer holds it twice, as structured content and as text. That
        // is far more than one 65536-byte read, so answers mixed together on the pipe would show
        // up as broken lines.
        return EchoOut{std::string(1 << 20, a.text[0])};
      });
  // Declared after the server and the counter, so it is destroyed first and its destructor waits
  // for serve() to end while both still exist.
  Connection c(s);
  // Ties the letter to the id, 0 to 'a' and 3 to 'd', so an answer can be checked whatever its
  // place in the order.
  for (int i = 0; i < kCalls; ++i) {
    c.line(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"big","arguments":{{"text":"{}"}}}}}})",
        i, static_cast<char>('a' + i)));
  }
  std::set<int> seen;
  for (int i = 0; i < kCalls; ++i) {
    Json r = c.read();
    ASSERT_TRUE(r.is_object()) << "answer " << i;
    int id = r["id"].get<int>();
    // A set, because calls finish in no fixed order; its size shows at the end that no id was
    // answered twice.
    seen.insert(id);
    EXPECT_EQ(r["result"]["structuredContent"]["text"],
              std::string(1 << 20, static_cast<char>('a' + id)));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(started, kCalls);
}

TEST_F(ServerTest, CancelledCallIsToldAndItsAnswerDropped) {
  std::promise<void> entered;
  std::atomic<bool> sawCancel{false};
  Server s({"t", "t", "0"}, "");
  s.addTool<EchoArgs, EchoOut>(
      {"scan", "Scan", "", {}}, echoArgs(), echoOut(),
      [&](const EchoArgs&, const CancelToken& cancel) -> Result<EchoOut> {
        // A promise can be set only once, so this handler serves a single call per test.
        entered.set_value();
        auto until = std::chrono::steady_clock::now() + 10s;
        while (!cancel.cancelled() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(1ms);
        }
        sawCancel = cancel.cancelled();
        return EchoOut{"late"};
      });
  Connection c(s);
  c.line(
      R"({"jsonrpc":"2.0","id":"x","method":"tools/call","params":{"name":"scan","arguments":{"text":"t"}}})");
  entered.get_future().wait();
  c.line(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"x","reason":"user"}})");
  // End of input waits for the call; its answer must not appear before the ping's or after it.
  c.line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  // The ping is answered while the scan call may still be winding down, and its answer must be the
  // first line out.
  EXPECT_EQ(c.read()["id"], "p");
  // finish() returns only after the call thread has ended, so sawCancel is settled when it is
  // checked next.
  EXPECT_TRUE(c.finish().ok());
  EXPECT_TRUE(sawCancel);
  // The output is closed by now, so a late answer would be read here; "" shows that there was
  // none.
  EXPECT_EQ(c.readLine(), "");
}

TEST_F(ServerTest, BoundsTheLineAndGoesOnWithTheNextOne) {
  constexpr size_t kMax = 1000;
  Connection c(server, kMax);
  std::string fits = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // The request is 40 bytes long, so 960 spaces go in before the closing brace, where JSON allows
  // them.
  fits.insert(fits.size() - 1, kMax - fits.size(), ' ');  // exactly kMax bytes
  ASSERT_EQ(fits.size(), kMax);
  EXPECT_EQ(c.call(fits)["result"], Json::object());
  // With its carriage return the line is 1001 bytes long and must still be accepted.
  c.send(fits + "\r\n");  // the carriage return is not counted
  EXPECT_EQ(c.read()["id"], 1);

  std::string tooLong = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"pad":")" +
                        std::string(5000, 'x') + "\"}}";
  Json r = c.call(tooLong);
  EXPECT_EQ(r["error"]["code"], kInvalidRequest);
  EXPECT_EQ(r["error"]["message"], "message too long: a line may hold at most 1000 bytes");
  // The request did carry id 2, but a line over the limit is not parsed.
  EXPECT_EQ(r["id"], nullptr);
  // One byte over, arriving in pieces.
  c.send(std::string(600, ' '));
  // 600 + 401 = 1001 spaces. A blank line within the limit gets no answer, so the error shows that
  // the length is judged before the content.
  c.send(std::string(401, ' ') + "\n");
  EXPECT_EQ(c.read()["error"]["code"], kInvalidRequest);
  EXPECT_EQ(c.call(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["id"], 3);
}

TEST_F(ServerTest, EndOfInputWaitsForCallsInFlightAndServesALastLineWithoutLineFeed) {
  Connection c(server);
  // Sleeps for 200 ms in the handler, so it is most likely still running when the input closes.
  c.line(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"slow","wait":200}}})");
  // No line feed follows; the end of input has to complete this line.
  c.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  c.closeInput();
  // The ping usually overtakes the slow call, but only the two ids matter, not their order.
  std::set<Json> ids;
  ids.insert(c.read()["id"]);
  ids.insert(c.read()["id"]);
  EXPECT_EQ(ids, (std::set<Json>{1, 2}));
  EXPECT_TRUE(c.finish().ok());
}

TEST_F(ServerTest, InterruptCancelsCallsDropsTheirAnswersAndFails) {
  std::promise<void> entered;
  Server s({"t", "t", "0"}, "");
  s.addTool<EchoArgs, EchoOut>({"wait", "Wait", "", {}}, echoArgs(), echoOut(),
                               [&](const EchoArgs&, const CancelToken& cancel) -> Result<EchoOut> {
                                 // The loop after this has no time limit: only the cancellation
                                 // sent by interrupt() lets the handler return.
                                 entered.set_value();
                                 while (!cancel.cancelled()) std::this_thread::sleep_for(1ms);
                                 return EchoOut{"late"};
                               });
  Connection c(s);
  c.line(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait","arguments":{"text":"t"}}})");
  entered.get_future().wait();
  s.interrupt();
  // Five seconds is more than the server's grace of two, so serve() must have returned by then.
  ASSERT_TRUE(c.finishedWithin(5s));
  EXPECT_EQ(c.finish().text(), "interrupted");
  EXPECT_EQ(c.readLine(), "");
  // The handler obeyed within the grace period, so no call was left running.
  EXPECT_FALSE(s.abandonedCalls());
}

TEST_F(ServerTest, InterruptGivesUpOnACallThatDoesNotStopAndSaysSo) {
  // The handler owns what it uses, since it outlives serve(); it ends when the test lets it.
  auto release = std::make_shared<std::promise<void>>();
  auto ended = std::make_shared<std::promise<void>>();
  auto entered = std::make_shared<std::promise<void>>();
  Server s({"t", "t", "0"}, "");
  // The gate is a shared_future because std::function needs a callable that can be copied, and a
  // plain future cannot be.
  s.addTool<EchoArgs, EchoOut>(
      {"stuck", "Stuck", "", {}}, echoArgs(), echoOut(),
      [release, ended, entered, gate = release->get_future().share()](
          const EchoArgs&, const CancelToken&) -> Result<EchoOut> {
        entered->set_value();
        gate.wait();  // deaf to the cancellation, as a request still waiting for its answer
        ended->set_value();
        // An error, so that nothing the test owns is read once it has stopped waiting.
        return fail(Error::other("late"));
      });
  Connection c(s);
  c.line(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stuck","arguments":{"text":"t"}}})");
  entered->get_future().wait();
  s.interrupt();
  // The handler ignores the cancellation, so serve() uses up its whole grace period before it
  // returns.
  ASSERT_TRUE(c.finishedWithin(5s));
  EXPECT_EQ(c.finish().text(), "interrupted");
  EXPECT_TRUE(s.abandonedCalls());
  // Let go only after abandonedCalls() has been checked; the wait that follows keeps the test from
  // ending with its handler still blocked.
  release->set_value();
  ended->get_future().wait();
}

}  // namespace
}  // namespace quillo::mcp
