// The HTTP server with deadlines for a request's arrival, as a service keeps them: silence alone
// is not the only way to hold a worker, since a client may send a byte a second for hours.
//
// The request line and headers must be in within `head` of the request's first byte. The body
// then gets `head` again as a start, after which it must keep arriving at `minBodyRate` bytes a
// second on average, counted from its start, so a large upload over a fast link has all the time
// it needs and a trickle is cut off early. A client that misses a deadline is answered 408 when
// its request line is in, and loses its connection in any case. The server's read and write
// time-outs still end a connection that is silent for that long.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>

namespace quillo::emulator {

struct Deadlines {
  std::chrono::milliseconds head = std::chrono::seconds(30);
  int64_t minBodyRate = int64_t{64} << 10;
};

class DeadlineServer : public httplib::Server {
 public:
  explicit DeadlineServer(Deadlines d);

 private:
  // Serves one connection's requests (as many as keep-alive allows) through a stream that keeps
  // the deadlines, then closes it.
  bool process_and_close_socket(socket_t sock) override;
  Deadlines deadlines_;
};

}  // namespace quillo::emulator
