/*
 * Carries out HTTP requests with libcurl, which is loaded on demand. `send` gets the library,
 * makes the client's share on the first request, sets up one easy handle and blocks in
 * `easy_perform`. Meanwhile libcurl calls back into the functions above it, which reach the
 * request and the response through a `Transfer` on `send`'s stack. Callbacks can only signal
 * failure, so they leave the actual error in the `Transfer`, and `send` looks there before it uses
 * libcurl's own code. Concurrent sends meet only in the share, whose data is guarded by a mutex
 * per kind.
 */
#include "net/http.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/timefmt.h"
#include "net/curl_lib.h"

namespace quillo::net {

// libcurl keeps a pointer to this object as the lock callbacks' user data, so it must not move
// while the share exists; the client holds it through a `unique_ptr`.
struct Client::Shared {
  std::once_flag made;  // the share is made at the first request, when libcurl is loaded
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

// Waiting for a connection stops sooner than the request's own limit.
constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(30);

// The cause that every transport failure wraps, so that callers can tell it apart.
const Error& unanswered() {
  // Both `noAnswerError` and `noAnswer` use this one instance: what the first wraps is what the
  // second looks for.
  static const Error e = Error::other("no answer from the service");
  return e;
}

// The access mode is ignored: a reader locks as exclusively as a writer. Different kinds of data
// have different mutexes, so a DNS lookup does not wait for the connection cache.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Client::Shared*>(user)->locks[data].lock();
}
void unlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<Client::Shared*>(user)->locks[data].unlock();
}

// State of one request, passed to each transfer callback as user data. It holds plain pointers
// into `send`'s frame, which is enough because the callbacks run inside `easy_perform`.
struct Transfer {
  const Request* req = nullptr;
  Response* resp = nullptr;
  CURL* handle = nullptr;
  const CurlLib* curl = nullptr;
  // Whether this answer's body goes to the sink; decided at its first byte.
  enum class Route { undecided, sink, memory } route = Route::undecided;
  Error readErr;
  Error sinkErr;
};

// Takes a piece of the body. Returning a count other than `len` makes libcurl stop with
// CURLE_WRITE_ERROR; `send` then tells a sink failure from a reached answer limit by whether
// `sinkErr` is set.
size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->route == Transfer::Route::undecided) {
    // The status is known by the first body byte, as the headers come before it. Deciding once
    // keeps a body from being split between the sink and memory.
    long status = 0;
    t->curl->easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    bool streamed = t->req->sink && status >= 200 && status <= 299;
    t->route = streamed ? Transfer::Route::sink : Transfer::Route::memory;
  }
  if (t->route == Transfer::Route::sink) {
    const BodySink& sink = *t->req->sink;
    // Compares with what is left instead of adding, so a limit of INT64_MAX cannot overflow. With
    // a limit of 100 and 90 bytes streamed, a piece of 20 exceeds the remaining 10 and is refused
    // whole.
    if (static_cast<int64_t>(len) > sink.limit - t->resp->streamed) {
      t->sinkErr =
          Error::other(fmt::format("the answer is larger than the limit of {} bytes", sink.limit));
      return 0;
    }
    if (Error e = sink.write(std::string_view(data, len)); !e.ok()) {
      t->sinkErr = e;
      return 0;
    }
    // Counted only after the write succeeded, so a failed piece is not included.
    t->resp->streamed += static_cast<int64_t>(len);
    return len;
  }
  // `min` keeps the unsigned subtraction from wrapping. With `maxAnswer` 10, a piece of 8 is kept
  // whole; from a next piece of 5 only 2 bytes fit, they are kept, and 0 is returned to stop the
  // transfer.
  size_t room = t->req->maxAnswer - std::min(t->req->maxAnswer, t->resp->body.size());
  if (room == 0) return 0;  // stop reading: the answer limit is reached
  size_t take = std::min(room, len);
  t->resp->body.append(data, take);
  return take == len ? len : 0;
}

// Called once per header line, status line and closing blank line included. It returns the full
// length each time, since anything else would break off the transfer.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue or a redirect): start over.
    t->resp->headers.clear();
    t->resp->reason.clear();
    // Takes what follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found". HTTP/2 has
    // no reason phrase, so the field stays empty and `send` fills in the standard one.
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      auto sp2 = rest.find(' ');
      if (sp2 != std::string_view::npos) t->resp->reason = std::string(rest.substr(sp2 + 1));
    }
    return len;
  }
  // Splits at the first colon, so a value may contain colons. Lines without one, such as the blank
  // line at the end, are passed over.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    t->resp->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return len;
}

// Feeds a streamed body to libcurl; a return of 0 means the body has ended. The error is stored
// because the abort code carries no reason.
size_t onRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto got = t->req->stream->read(buf, size * n);
  if (!got) {
    t->readErr = got.error();
    return CURL_READFUNC_ABORT;
  }
  return *got;
}

// libcurl sends a streamed body again from its start when it must (a connection that closed
// before the answer, a redirect); any other position cannot be reached.
int onSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET || !t->req->stream->rewind) return CURL_SEEKFUNC_CANTSEEK;
  if (Error e = t->req->stream->rewind(); !e.ok()) {
    t->readErr = e;
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

// Returning nonzero makes libcurl abort the transfer. It also runs while no data moves, which lets
// `cancel` end a stalled request.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->req->onSent) t->req->onSent(static_cast<int64_t>(ulnow));
  return t->req->cancel && t->req->cancel() ? 1 : 0;
}

// The lock callbacks and their user data are set before any data is shared, so that nothing shared
// is used without a lock.
void makeShare(const CurlLib& c, Client::Shared& s) {
  s.share = c.share_init();
  c.share_setopt(s.share, CURLSHOPT_LOCKFUNC, lockShare);
  c.share_setopt(s.share, CURLSHOPT_UNLOCKFUNC, unlockShare);
  c.share_setopt(s.share, CURLSHOPT_USERDATA, &s);
  c.share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  c.share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  c.share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

}  // namespace

Client::Client() : shared_(std::make_unique<Shared>()) {}

Client::~Client() {
  // A share exists only if `send` got the library, so `curlLib()` is not null here. The cleanup
  // takes the locks, which still exist because `shared_` is destroyed after this body.
  if (shared_ && shared_->share) curlLib()->share_cleanup(shared_->share);  // loaded, then
}

// `send` reads both fields without a lock, so changing them during a request would be a data race.
void Client::setTimeout(std::chrono::milliseconds limit, std::string setting) {
  timeout_ = limit;
  setting_ = std::move(setting);
}

// Blocks until the answer is complete, fails or reaches a limit. Redirects are not followed, so a
// 302 comes back as a Response like any other status.
Result<Response> Client::send(const Request& req) const {
  std::string why;
  const CurlLib* c = curlLib(&why);
  if (c == nullptr) {
    // The message uses the address meant for display, if there is one, so that a secret in the
    // real one does not end up in errors.
    const std::string& shown = req.shownURL.empty() ? req.url : req.shownURL;
    return fail(Error::other(fmt::format("{} \"{}\": {}", req.method, shown, why)));
  }
  // Made once per client even when several threads send their first request together; the others
  // wait until it is ready.
  std::call_once(shared_->made, [c, this] { makeShare(*c, *shared_); });
  CURL* h = c->easy_init();
  if (h == nullptr) return fail(Error::other("cannot start an HTTP request"));
  Response resp;
  Transfer t;
  t.req = &req;
  t.resp = &resp;
  t.handle = h;
  t.curl = c;
  char errbuf[CURL_ERROR_SIZE] = {0};

  c->easy_setopt(h, CURLOPT_SHARE, shared_->share);
  c->easy_setopt(h, CURLOPT_URL, req.url.c_str());
  c->easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
  // several threads.
  c->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads 0 as no limit at all.
  const std::chrono::milliseconds limit =
      std::max(req.timeout.value_or(timeout_), std::chrono::milliseconds(1));
  c->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  c->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
  c->easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
  c->easy_setopt(h, CURLOPT_WRITEDATA, &t);
  c->easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  c->easy_setopt(h, CURLOPT_HEADERDATA, &t);
  c->easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  c->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");

  if (req.method == "GET") {
    c->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    // Tells libcurl not to wait for a body, which a HEAD answer never has even if it announces a
    // length.
    c->easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // Changes only the method's name in the request; whether a body is sent depends on the options
    // below.
    c->easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    // libcurl does not copy these bytes, so `req` must stay unchanged until the transfer is over.
    // The explicit size lets the body contain zero bytes.
    c->easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
    c->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  } else if (req.stream) {
    c->easy_setopt(h, CURLOPT_UPLOAD, 1L);
    c->easy_setopt(h, CURLOPT_READFUNCTION, onRead);
    c->easy_setopt(h, CURLOPT_READDATA, &t);
    c->easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.stream->length));
    c->easy_setopt(h, CURLOPT_SEEKFUNCTION, onSeek);
    c->easy_setopt(h, CURLOPT_SEEKDATA, &t);
  }
  // libcurl sends a request once more, unasked, when a reused connection turns out closed. A
  // POST may have been acted on all the same (a deploy begun or finished, a site created), so
  // it goes on a connection of its own and is never sent twice behind the caller's back.
  if (req.method == "POST") c->easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  if (req.onSent || req.cancel) {
    // Progress callbacks are off by default; they are switched on only when somebody listens.
    c->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    c->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    c->easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }

  curl_slist* headers = nullptr;
  bool hasContentType = false;
  for (const auto& [k, v] : req.headers) {
    headers = c->slist_append(headers, (k + ": " + v).c_str());
    if (strcasecmp(k.c_str(), "Content-Type") == 0) hasContentType = true;
  }
  // libcurl would otherwise add headers of its own to bodies; the program sets only its own.
  if (req.body && !hasContentType) headers = c->slist_append(headers, "Content-Type:");
  // A name with a colon and no value removes the header. Otherwise libcurl may announce a larger
  // body and wait for the server's go-ahead before sending it.
  headers = c->slist_append(headers, "Expect:");
  c->easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = c->easy_perform(h);
  long status = 0;
  // Status and time must be read before `easy_cleanup` destroys the handle. The header list, too,
  // may be freed only after the transfer, as libcurl does not copy it.
  c->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t tookUs = 0;
  c->easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &tookUs);
  c->slist_free_all(headers);
  c->easy_cleanup(h);

  // Reaching `maxAnswer` looks like a write error to libcurl, but here it counts as success with a
  // shortened body.
  bool stoppedAtLimit =
      rc == CURLE_WRITE_ERROR && t.sinkErr.ok() && resp.body.size() >= req.maxAnswer;
  if (rc != CURLE_OK && !stoppedAtLimit) {
    const std::string& shown = req.shownURL.empty() ? req.url : req.shownURL;
    // Errors from the callbacks come first: an aborted read also ends as CURLE_ABORTED_BY_CALLBACK
    // and would otherwise be reported below as merely broken off.
    for (const Error* inner : {&t.readErr, &t.sinkErr}) {
      if (inner->ok()) continue;
      return fail(
          Error::wrap(fmt::format("{} \"{}\": {}", req.method, shown, inner->text()), *inner));
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      return fail(Error::other(fmt::format("{} \"{}\": broken off", req.method, shown)));
    }
    // The error buffer has the more specific text, when libcurl filled it; the general text for
    // the code is the fallback.
    std::string detail = errbuf[0] ? errbuf : c->easy_strerror(rc);
    // The request's own limit ran out (not the wait for a connection): libcurl's words count the
    // bytes received; the limit, and where it is set, help more.
    if (rc == CURLE_OPERATION_TIMEDOUT &&
        std::chrono::microseconds(tookUs) + std::chrono::milliseconds(1) >= limit) {
      detail = fmt::format("timed out after {}, the time limit of one request",
                           base::formatDuration(limit));
      if (!req.timeout && !setting_.empty()) detail += fmt::format(" ({})", setting_);
    }
    // Only this exit marks the failure as unanswered. Cancelled requests and failures of the
    // body's source or sink leave by the returns above, without that mark.
    return fail(noAnswerError(fmt::format("{} \"{}\": {}", req.method, shown, detail)));
  }
  resp.status = static_cast<int>(status);
  if (resp.reason.empty()) resp.reason = std::string(reasonPhrase(resp.status));
  return resp;
}

// The lambda holds just the descriptor's number, so the caller must keep it open while the sink is
// in use. The limit is only stored here; `onWrite` enforces it.
BodySink fileSink(int fd, int64_t limit) {
  BodySink sink;
  sink.limit = limit;
  sink.write = [fd](std::string_view piece) -> Error {
    // `write` may take less than it was given: if it takes 6 of 10 bytes, the loop goes on with
    // the other 4. A call interrupted by a signal is repeated with nothing lost.
    while (!piece.empty()) {
      ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error::other(fmt::format("write: {}", std::strerror(errno)));
      piece.remove_prefix(static_cast<size_t>(n));
    }
    return Error();
  };
  return sink;
}

std::string Response::statusText() const {
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

// Comparing the lengths first keeps `strncasecmp` within both strings, as a view need not end in a
// zero byte. The result is a copy, so an absent header and an empty one look the same.
std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the length bounds the compare
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return "";
}

// The views point to string literals and so stay valid for good. An unlisted status gives "", and
// `statusText` then shows the number alone, for example "418".
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

Error noAnswerError(std::string text) {
  return Error::wrap(std::move(text), unanswered());
}

// Looks through wrapped errors as well, so callers may add context to a failure from `send` and
// still have it recognized.
bool noAnswer(const Error& err) {
  return err.is(unanswered());
}

}  // namespace quillo::net
