// The framing of MCP over standard input and output: one JSON-RPC message per line, UTF-8,
// ended by a line feed (a carriage return before it is dropped). Both ends work on file
// descriptors, so tests can drive them through pipes.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillo::mcp {

// The longest message line accepted, without its line feed.
inline constexpr size_t kMaxLine = size_t{64} << 20;

// Reads lines from `fd` on one thread. Waiting for input also watches `stopFd` (or nothing when
// it is -1): once it is readable, next() reports `stopped`.
class LineReader {
 public:
  enum class Status {
    line,     // `line` holds one message line
    tooLong,  // a line passed the bound; its bytes up to the next line feed are skipped
    end,      // end of input; a last line without a line feed was reported before
    stopped,  // `stopFd` became readable
    failed,   // a read failed; `error` says why
  };
  struct Next {
    Status status = Status::end;
    std::string line;
    Error error;
  };

  LineReader(int fd, int stopFd, size_t maxLine = kMaxLine);
  Next next();

 private:
  // Waits for input and appends it to buf_; returns `line` on success, or why it cannot.
  Next fill();

  int fd_;
  int stopFd_;
  size_t maxLine_;
  std::string buf_;
  size_t scanned_ = 0;     // buf_[0, scanned_) holds no line feed
  bool skipping_ = false;  // inside a line that was too long
  bool eof_ = false;
};

// Writes whole lines to `fd`; several threads may write at once and their lines never mix.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // Writes `line` and a line feed. After a failed write every later one fails the same way
  // without writing.
  Error write(std::string_view line);

 private:
  int fd_;
  std::mutex mu_;
  Error broken_;
};

}  // namespace quillo::mcp
