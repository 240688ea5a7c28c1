/*
 * Builds errors as shared, immutable records and searches the chain of errors they wrap. Success
 * is a null rep_, so both searches stop at an error that is ok before they touch its record. A
 * wrapping error has the kind other, and the inner one keeps its own kind and text.
 */
#include "base/error.h"

namespace quillo {

std::string HttpError::Detail() const {
  std::string out;
  if (!errCode.empty()) out = "code " + errCode;
  if (!reference.empty()) {
    if (!out.empty()) out += ", ";
    out += "reference " + reference;
  }
  return out;
}

Error::Error(ErrorKind kind, std::string text)
    : rep_(std::make_shared<const Rep>(Rep{kind, std::move(text), nullptr, nullptr})) {}

Error Error::http(HttpError e) {
  Error out;
  // Copied, because e keeps its own msg when it moves into the record.
  std::string text = e.msg;
  out.rep_ = std::make_shared<const Rep>(Rep{ErrorKind::http, std::move(text), nullptr,
                                             std::make_shared<const HttpError>(std::move(e))});
  return out;
}

Error Error::wrap(std::string text, Error inner) {
  Error out;
  out.rep_ = std::make_shared<const Rep>(Rep{
      ErrorKind::other, std::move(text), std::make_shared<const Error>(std::move(inner)), nullptr});
  return out;
}

const std::string& Error::text() const {
  // Static, so that the returned reference outlives the call.
  static const std::string empty;
  return rep_ ? rep_->text : empty;
}

const HttpError* Error::findHTTP() const {
  for (const Error* e = this; e != nullptr && !e->ok(); e = e->cause()) {
    if (e->rep_->http) return e->rep_->http.get();
  }
  return nullptr;
}

bool Error::is(const Error& target) const {
  for (const Error* e = this; e != nullptr && !e->ok(); e = e->cause()) {
    if (e->kind() == target.kind() && e->text() == target.text()) return true;
  }
  return false;
}

}  // namespace quillo
