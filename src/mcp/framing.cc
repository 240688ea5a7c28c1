/*
 * Cuts the bytes of a descriptor into lines of bounded length, and writes lines back whole. next()
 * searches the buffer first and calls fill() only when it holds no line feed, so several lines
 * that arrive in one read are handed out one per call without waiting. The buffer, the scan
 * position and the skipping and end flags carry over between calls.
 */
#include "mcp/framing.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quillo::mcp {

LineReader::LineReader(int fd, int stopFd, size_t maxLine)
    : fd_(fd), stopFd_(stopFd), maxLine_(maxLine) {}

LineReader::Next LineReader::next() {
  for (;;) {
    // Starting at scanned_ keeps a long line that arrives in many chunks from being searched again
    // from its start. Whatever removes bytes from buf_ must also reset scanned_, or a line feed
    // could be passed over.
    size_t nl = buf_.find('\n', scanned_);
    if (nl != std::string::npos) {
      if (skipping_) {
        // The rest of an over-long line: drop it and go on with the next line.
        skipping_ = false;
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        continue;
      }
      size_t len = nl;
      // The carriage return goes before the length check, so with a bound of 4 "abcd\r\n" is still
      // accepted.
      if (len > 0 && buf_[len - 1] == '\r') --len;
      Next out;
      if (len > maxLine_) {
        out.status = Status::tooLong;
      } else {
        out.status = Status::line;
        out.line.assign(buf_, 0, len);
      }
      buf_.erase(0, nl + 1);
      scanned_ = 0;
      return out;
    }
    scanned_ = buf_.size();
    if (skipping_) {
      // tooLong was already reported for this line, so its further bytes are dropped as they come
      // and the buffer stays small.
      buf_.clear();
      scanned_ = 0;
    } else if (buf_.size() > maxLine_ + 1) {  // one more byte may be the "\r" of "\r\n"
      buf_.clear();
      scanned_ = 0;
      skipping_ = true;
      return Next{Status::tooLong, {}, {}};
    }
    if (eof_) {
      if (!skipping_ && !buf_.empty()) {
        Next out{Status::line, std::move(buf_), {}};
        // A moved-from string has no specified content; clearing it makes the following call
        // report the end.
        buf_.clear();
        scanned_ = 0;
        if (out.line.size() > maxLine_) return Next{Status::tooLong, {}, {}};
        return out;
      }
      return Next{Status::end, {}, {}};
    }
    Next got = fill();
    if (got.status != Status::line) return got;
  }
}

LineReader::Next LineReader::fill() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int n = ::poll(fds, stopFd_ >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Next{Status::failed,
                  {},
                  Error::other(fmt::format("waiting for input: {}", std::strerror(errno)))};
    }
    // Checked before the input, so a stop wins when both are ready. Lines already in the buffer
    // still come out first, since next() does not poll for them.
    if (stopFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      return Next{Status::stopped, {}, {}};
    }
    // A hang-up must go on to read(), which hands over what is left and then returns 0 for the
    // end.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    char chunk[1 << 16];
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Next{
          Status::failed, {}, Error::other(fmt::format("reading input: {}", std::strerror(errno)))};
    }
    if (got == 0) {
      eof_ = true;
    } else {
      buf_.append(chunk, static_cast<size_t>(got));
    }
    return Next{Status::line, {}, {}};
  }
}

Error LineWriter::write(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line);
  out.push_back('\n');
  // Held across the whole loop: write() may take only part of a line, and another thread's bytes
  // must not land in between.
  std::lock_guard lock(mu_);
  if (!broken_.ok()) return broken_;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The failure may have left half a line behind, and a later line would be glued to it, so
      // the error is kept for good.
      broken_ = Error::other(fmt::format("writing output: {}", std::strerror(errno)));
      return broken_;
    }
    done += static_cast<size_t>(n);
  }
  return Error();
}

}  // namespace quillo::mcp
