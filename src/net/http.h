// The one HTTP client of the process, over libcurl. All requests share one connection cache
// (and DNS and TLS session caches), so a run reuses its connections to each host. A Client may
// be used from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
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

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Either a body held in memory, or a streamed one; neither means no body.
  std::optional<std::string> body;
  std::shared_ptr<BodySource> stream;
  std::chrono::milliseconds timeout = std::chrono::minutes(30);
  // At most this many bytes of the answer are kept; the rest is not read.
  size_t maxAnswer = SIZE_MAX;
  // Called from the sending thread with the number of body bytes sent so far.
  std::function<void(int64_t)> onSent;
};

struct Response {
  int status = 0;
  std::string reason;  // the status line's reason phrase, or the standard one for the status
  Headers headers;
  std::string body;
  // "403 Forbidden": the status code and reason phrase.
  std::string statusText() const;
  std::string header(std::string_view name) const;  // first value, case-insensitive; "" if none
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request. A transport failure (no connection, time-out, certificate) is an error
  // naming the method and address; any HTTP status is a Response.
  Result<Response> send(const Request& req) const;

  struct Shared;  // the connection cache and its locks

 private:
  std::unique_ptr<Shared> shared_;
};

// The standard reason phrase of a status ("Not Found"), or "" when unknown.
std::string_view reasonPhrase(int status);

}  // namespace quillo::net
