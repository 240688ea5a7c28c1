/*
 * Exercises the HTTP client's body streaming, size limits and failure messages against a real
 * server on a loopback port. The fixture starts an httplib server on its own thread before each
 * test and stops it afterwards. Bodies are a repeating alphabet, so `expected` can rebuild one
 * from its size alone. A streaming test builds a request with `blob`, attaches a sink that
 * collects or refuses the pieces, and compares what the sink received with what the response
 * reports.
 */
#include "net/http.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/files.h"

namespace quillo::net {
namespace {

using namespace std::chrono_literals;

// A loopback server with one route that answers a body of a given size and status, sent in
// pieces so that the client sees it arrive over several writes.
class DownloadServer : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.Get("/blob", [](const httplib::Request& req, httplib::Response& res) {
      size_t size = std::stoul(req.get_param_value("size"));
      res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 200;
      res.set_content_provider(size, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string piece(std::min<size_t>(length, 64 << 10), '\0');
                                 for (size_t i = 0; i < piece.size(); ++i) {
                                   // The letter depends on the absolute offset, so the text is the
                                   // same however the body is cut: a piece starting at 65536
                                   // begins with 'q', since 65536 % 26 is 16.
                                   piece[i] = static_cast<char>('a' + (offset + i) % 26);
                                 }
                                 sink.write(piece.data(), piece.size());
                                 return true;
                               });
    });
    srv_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1s);
      res.set_content("late", "text/plain");
    });
    srv_.set_keep_alive_max_count(1);  // close after each answer, so stop() has nothing to wait for
    port_ = srv_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), hence the thread. The port is bound before it starts,
    // so port_ is already known, and the loop below holds the test back until the server runs.
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    srv_.stop();
    thread_.join();
  }

  Request blob(size_t size, int status = 200) const {
    Request req;
    req.url = "http://127.0.0.1:" + std::to_string(port_) + "/blob?size=" + std::to_string(size) +
              "&status=" + std::to_string(status);
    return req;
  }

  static std::string expected(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }

  Client client_;
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(DownloadServer, SuccessfulBodyGoesToTheSinkInPieces) {
  std::string got;
  int pieces = 0;
  auto sink = std::make_shared<BodySink>();
  sink->write = [&](std::string_view piece) {
    got.append(piece);
    ++pieces;
    return Error();
  };
  // 3 MiB in pieces of at most 64 KiB takes at least 48 writes on the server, so a client that
  // gathered the whole body first would show up as a single piece.
  Request req = blob(3 << 20);
  req.sink = sink;
  auto resp = client_.send(req);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->streamed, 3 << 20);
  EXPECT_TRUE(resp->body.empty());
  EXPECT_EQ(got, expected(3 << 20));
  EXPECT_GT(pieces, 1);
}

TEST_F(DownloadServer, RefusalBodyStaysInMemoryAndSkipsTheSink) {
  bool called = false;
  auto sink = std::make_shared<BodySink>();
  sink->write = [&](std::string_view) {
    called = true;
    return Error();
  };
  Request req = blob(100, 404);
  req.sink = sink;
  // The 100-byte answer is cut to its first 40 bytes and the send still succeeds, whereas going
  // over a sink's own limit fails the transfer.
  req.maxAnswer = 40;
  auto resp = client_.send(req);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 404);
  EXPECT_EQ(resp->body, expected(40));
  EXPECT_EQ(resp->streamed, 0);
  EXPECT_FALSE(called);
}

TEST_F(DownloadServer, BodyOverTheLimitIsAnError) {
  std::string got;
  auto sink = std::make_shared<BodySink>();
  sink->limit = 1 << 20;
  sink->write = [&](std::string_view piece) {
    got.append(piece);
    return Error();
  };
  Request req = blob((1 << 20) + 1);
  req.sink = sink;
  auto resp = client_.send(req);
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().text().find("the answer is larger than the limit of 1048576 bytes"),
            std::string::npos)
      << resp.error().text();
  EXPECT_LE(got.size(), size_t{1} << 20);

  // Exactly at the limit is fine.
  got.clear();
  req = blob(1 << 20);
  // The new request carries no sink, so it is attached again. One sink serves both transfers, so
  // its limit has to count each of them afresh.
  req.sink = sink;
  resp = client_.send(req);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(got.size(), size_t{1} << 20);
}

TEST_F(DownloadServer, SinkErrorStopsTheTransferAndIsKept) {
  Error full = Error::other("no space left on device");
  auto sink = std::make_shared<BodySink>();
  sink->write = [&](std::string_view) { return full; };
  Request req = blob(1 << 20);
  req.sink = sink;
  auto resp = client_.send(req);
  ASSERT_FALSE(resp);
  // The sink's own error must still be recognisable with `is` after the client has put the method
  // and address in front of its text.
  EXPECT_TRUE(resp.error().is(full));
  EXPECT_TRUE(resp.error().text().starts_with("GET \"http://127.0.0.1:")) << resp.error().text();
}

TEST_F(DownloadServer, FileSinkWritesTheWholeBody) {
  auto tmp = base::TempFile::create("quillo-http-test-*");
  ASSERT_TRUE(tmp) << tmp.error().text();
  // 700000 bytes is ten full 64 KiB pieces and a last one of 44640, so a short final write is
  // covered, and the total stays under the sink's limit of 1048576.
  Request req = blob(700000);
  req.sink = std::make_shared<BodySink>(fileSink(tmp->fd(), 1 << 20));
  auto resp = client_.send(req);
  ASSERT_TRUE(resp) << resp.error().text();
  tmp->close();
  EXPECT_EQ(base::readFile(tmp->path()), expected(700000));
}

TEST_F(DownloadServer, ATimeOutNamesTheLimitAndWhereItIsSet) {
  client_.setTimeout(200ms, "QUILLO_HTTP_TIMEOUT");
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/slow";
  struct Case {
    std::optional<std::chrono::milliseconds> own;  // the request's own limit
    std::string says;
  } cases[] = {
      {std::nullopt, "timed out after 200ms, the time limit of one request (QUILLO_HTTP_TIMEOUT)"},
      {300ms, "timed out after 300ms, the time limit of one request"},
  };
  for (const auto& c : cases) {
    Request req;
    req.url = url;
    // The request's 300ms is longer than the client's 200ms, so it has to replace that limit
    // rather than be capped by it. The setting's name appears only when the client's limit
    // applied.
    req.timeout = c.own;
    auto resp = client_.send(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().text(), "GET \"" + url + "\": " + c.says);
    EXPECT_TRUE(noAnswer(resp.error()));  // a transport failure, like a dropped connection
  }
}

}  // namespace
}  // namespace quillo::net
