// The one HTTP client of the process, over libcurl. All requests share one connection cache
// (and DNS and TLS session caches), so a run reuses its connections to each host. A Client may
// be used from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quillo::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A body streamed from a source of known length. `read` fills up to `n` bytes and returns how
// many (0 only at the end); `rewind` starts it over for a second attempt.
struct BodySource {
  int64_t length = 0;
  std::function<Result<size_t>(char* buf, size_t n)> read;
  std::function<Error()> rewind;
};

// Where the body of a successful (2xx) answer goes as it arrives, instead of Response::body.
// `write` takes each piece in order; an error from it stops the transfer and is the send's
// error. A body longer than `limit` bytes stops the transfer with an error naming the limit; the
// bytes before it have been written. Answers of other statuses still fill Response::body.
struct BodySink {
  std::function<Error(std::string_view piece)> write;
  int64_t limit = INT64_MAX;
};

// A sink that writes into the open descriptor `fd` (not closed by it), up to `limit` bytes.
BodySink fileSink(int fd, int64_t limit);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Either a body held in memory, or a streamed one; neither means no body.
  std::optional<std::string> body;
  std::shared_ptr<BodySource> stream;
  // The time limit of this request as a whole; empty: the client's.
  std::optional<std::chrono::milliseconds> timeout;
  // At most this many bytes of the answer are kept; the rest is not read.
  size_t maxAnswer = SIZE_MAX;
  // Called from the sending thread with the number of body bytes sent so far.
  std::function<void(int64_t)> onSent;
  // When set, a 2xx answer's body is streamed into it (maxAnswer then bounds only the bodies of
  // other statuses, kept in Response::body).
  std::shared_ptr<BodySink> sink;
  // Polled from the sending thread at least once a second; once it answers true the request is
  // broken off and fails. Empty: never.
  std::function<bool()> cancel;
  // The address as errors name it, when `url` holds a secret (a signed query); empty: `url`.
  std::string shownURL;
};

struct Response {
  int status = 0;
  std::string reason;  // the status line's reason phrase, or the standard one for the status
  Headers headers;
  std::string body;
  int64_t streamed = 0;  // body bytes handed to Request::sink
  // "403 Forbidden": the status code and reason phrase.
  std::string statusText() const;
  std::string header(std::string_view name) const;  // first value, case-insensitive; "" if none
};

class Client {
 public:
  // The time limit of each request as a whole, unless the request sets its own.
  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::minutes(30);

  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Replaces the time limit of the requests that set none; called before the client sends
  // anything. `setting` names where a user changes it (an environment variable), for the
  // time-out error to mention.
  void setTimeout(std::chrono::milliseconds limit, std::string setting);
  std::chrono::milliseconds timeout() const { return timeout_; }

  // Sends one request. A transport failure (no connection, time-out, certificate) is an error
  // naming the method and address; any HTTP status is a Response.
  Result<Response> send(const Request& req) const;

  struct Shared;  // the connection cache and its locks

 private:
  std::unique_ptr<Shared> shared_;
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  std::string setting_;
};

// Starts loading the HTTP library on a thread of its own, so that the first request does not
// wait for it, and returns at once; the thread is joined when the program ends. Calling it again
// does nothing.
void preloadCurl();

// A transport failure of send with `text`: the request got no answer at all.
Error noAnswerError(std::string text);
// Whether `err` is, or wraps, such a failure, so that sending the request again may help.
bool noAnswer(const Error& err);

// The standard reason phrase of a status ("Not Found"), or "" when unknown.
std::string_view reasonPhrase(int status);

}  // namespace quillo::net
