// What the test control surface lets a test steer and observe: faults injected into the next
// matching requests, and the log of the requests received. Both apply to every peer the
// emulator plays (API, sign-in server, web app, ...) and never to the control surface itself.
//
// Thread-safety: both classes lock internally; any request thread may call them.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillo::emulator {

// One injected fault. A request matches when its method equals `method` (any method when empty)
// and its path equals `path`, or starts with `path` without its final "*" when `path` ends in
// "*". The fault then waits `delayMs`, and either drops the connection without an answer, or
// answers `status` with `body` (when `status` is non-zero), or lets the request go on as usual
// (a pure delay). With `cutAfter` set, the answer declares its whole length but its body ends
// after that many bytes, when the connection closes (a download cut short). It serves `times`
// requests, then it is gone.
struct Fault {
  std::string method;
  std::string path;
  int status = 0;
  std::string body;
  std::string contentType = "application/json";
  int64_t delayMs = 0;
  bool drop = false;
  int64_t cutAfter = -1;  // -1: the body is sent whole
  int times = 1;
};

class Faults {
 public:
  // Reads a fault from its control JSON form; nothing with `why` set when the form is wrong.
  static std::optional<Fault> FromJSON(const nlohmann::json& j, std::string& why);
  void add(Fault f);
  void clear();
  // The first fault that matches, with its count taken down by one; nothing when none matches.
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  std::mutex mu_;
  std::vector<Fault> faults_;
};

// The requests received, oldest first, each as
// {"method","path","query","headers":{lower-case name: value},"body"}. "path" is the request
// target as sent (still percent-escaped), without the query; "query" is the text after "?".
// Holds the latest 5000 requests. A body that is not UTF-8 or is over 64 KiB is logged as "" with
// its length in "bodyBytes".
class RequestLog {
 public:
  void record(const httplib::Request& req);
  nlohmann::json entries();
  void clear();

 private:
  std::mutex mu_;
  std::deque<nlohmann::json> entries_;
};

// Ends the connection that `req` arrived on at once, so that its client gets no answer. The
// server's own later write on that connection fails and it closes the socket as usual.
void dropConnection(const httplib::Request& req);

}  // namespace quillo::emulator
