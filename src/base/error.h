// Errors are values. An `Error` is empty on success; otherwise it carries its kind, the text a
// user reads, and the error it wraps, so that the entry can still find a wrapped service refusal
// and print it in the service's own words. `Result<T>` is a value or an `Error`.
//
// Errors are immutable and cheap to copy; they may be passed between threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace quillo {

// One refusal by the service: the HTTP status, the sentence shown to the user, the service's
// support code and reference (either may be empty), and the answer's body as received, trimmed.
struct HttpError {
  int code = 0;
  std::string msg;
  std::string errCode;
  std::string reference;
  std::string raw;

  // The support line: "code X", "reference Y", both joined by ", ", or empty.
  std::string Detail() const;
};

enum class ErrorKind {
  none,   // success
  plain,  // a sentence written for the user, printed exactly as it stands
  usage,  // a one-line usage synopsis
  http,   // a refusal by the service
  other,  // anything else; printed behind "quillo: "
};

class Error {
 public:
  Error() = default;  // success

  static Error plain(std::string text) { return Error(ErrorKind::plain, std::move(text)); }
  static Error usage(std::string synopsis) { return Error(ErrorKind::usage, std::move(synopsis)); }
  static Error other(std::string text) { return Error(ErrorKind::other, std::move(text)); }
  static Error http(HttpError e);
  // An error whose text is `text` (usually naming what failed and ending with the inner error's
  // text) and that keeps `inner` reachable through cause() and findHTTP().
  static Error wrap(std::string text, Error inner);

  bool ok() const { return rep_ == nullptr; }
  ErrorKind kind() const { return rep_ ? rep_->kind : ErrorKind::none; }
  // The error's text; empty on success.
  const std::string& text() const;
  // The wrapped error, or nullptr.
  const Error* cause() const { return rep_ && rep_->cause ? rep_->cause.get() : nullptr; }
  // The service refusal this error is or wraps, or nullptr.
  const HttpError* findHTTP() const;
  // True when this error, or one it wraps, has the same kind and text as `target`.
  bool is(const Error& target) const;

 private:
  struct Rep {
    ErrorKind kind;
    std::string text;
    std::shared_ptr<const Error> cause;
    std::shared_ptr<const HttpError> http;
  };
  Error(ErrorKind kind, std::string text);
  std::shared_ptr<const Rep> rep_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

}  // namespace quillo
