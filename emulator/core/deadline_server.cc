#include "emulator/core/deadline_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emulator/core/errors.h"

namespace quillo::emulator {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits for `events` on `sock` for at most `wait`; true when they came.
bool await(socket_t sock, short events, Clock::duration wait) {
  pollfd p{sock, events, 0};
  auto ms = std::chrono::ceil<milliseconds>(std::max(wait, Clock::duration::zero())).count();
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(ms, 60000)));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void addressOf(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  std::array<char, NI_MAXHOST> host{};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host.data(), host.size(), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return;
  }
  ip = host.data();
  if (addr.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
}

// One connection, read through a buffer of its own (so bytes of a next request sent early are
// kept for it), with the deadline of the part of the request being read.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, const Deadlines& d, milliseconds idle, milliseconds writeIdle)
      : sock_(sock), d_(d), idle_(idle), writeIdle_(writeIdle) {}

  // Waits at most `wait` for the first byte of a next request; false when none comes, or when
  // the server stops meanwhile.
  bool awaitRequest(milliseconds wait, const std::atomic<socket_t>& listener) {
    if (off_ < len_) return true;
    const auto until = Clock::now() + wait;
    while (listener != INVALID_SOCKET) {
      const auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      if (await(sock_, POLLIN, std::min<Clock::duration>(left, milliseconds(50)))) return true;
    }
    return false;
  }
  void headStarts() {
    body_ = false;
    start_ = Clock::now();
  }
  void bodyStarts() {
    body_ = true;
    start_ = Clock::now();
    bodyBytes_ = 0;
  }
  bool late() const { return late_; }

  bool is_readable() const override {
    if (late_) return false;
    if (off_ < len_) return true;
    const auto deadline = deadlineAt();
    // Checked before waiting too: a trickle always has its next byte ready soon enough.
    if (Clock::now() < deadline &&
        await(sock_, POLLIN, std::min<Clock::duration>(deadline - Clock::now(), idle_))) {
      return true;
    }
    if (Clock::now() >= deadline) {
      late_ = true;
      std::fprintf(stderr, "quillo-emulator: cut off a client whose request %s came too slowly\n",
                   body_ ? "body" : "headers");
    }
    return false;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ >= len_) {
      if (!is_readable()) return -1;
      ssize_t n = ::recv(sock_, buf_.data(), buf_.size(), 0);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t take = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_.data() + off_, take);
    off_ += take;
    if (body_) bodyBytes_ += static_cast<int64_t>(take);
    return static_cast<ssize_t>(take);
  }

  bool is_writable() const override {
    if (!await(sock_, POLLOUT, writeIdle_)) return false;
    // A peer that has closed its side is not written to.
    char probe = 0;
    return !(await(sock_, POLLIN, Clock::duration::zero()) &&
             ::recv(sock_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // When the part being read must have come: the headers by a fixed time, the body by a time
  // that moves on with every byte received.
  Clock::time_point deadlineAt() const {
    if (!body_) return start_ + d_.head;
    const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(bodyBytes_) / static_cast<double>(d_.minBodyRate)));
    return start_ + d_.head + earned;
  }

  socket_t sock_;
  Deadlines d_;
  milliseconds idle_, writeIdle_;
  std::array<char, 16384> buf_{};
  size_t off_ = 0, len_ = 0;
  bool body_ = false;
  Clock::time_point start_ = Clock::now();
  int64_t bodyBytes_ = 0;
  mutable bool late_ = false;
};

// The connection this thread is serving, for the error handler.
thread_local const DeadlineStream* tServing = nullptr;

}  // namespace

DeadlineServer::DeadlineServer(Deadlines d) : deadlines_(d) {
  // The library answers 400 to a request it could not read; one that came too slowly gets 408.
  HandlerWithResponse onError = [](const httplib::Request&, httplib::Response& res) {
    if (tServing == nullptr || !tServing->late()) return HandlerResponse::Unhandled;
    refuse(res, 408, "QLX-TOO-SLOW", "The request came too slowly; send it again at full speed.");
    return HandlerResponse::Handled;
  };
  set_error_handler(std::move(onError));
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  const auto idle = std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_) +
                                                             microseconds(read_timeout_usec_));
  const auto writeIdle = std::chrono::duration_cast<milliseconds>(
      seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
  DeadlineStream strm(sock, deadlines_, idle, writeIdle);
  tServing = &strm;
  bool ok = false;
  for (size_t left = keep_alive_max_count_;
       left > 0 && strm.awaitRequest(seconds(keep_alive_timeout_sec_), svr_sock_); --left) {
    strm.headStarts();
    bool closed = false;
    ok =
        process_request(strm, left == 1, closed, [&strm](httplib::Request&) { strm.bodyStarts(); });
    if (!ok || closed || strm.late()) break;
  }
  tServing = nullptr;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace quillo::emulator
