// The browser sign-in: the OAuth 2.0 authorization-code grant with PKCE (S256), answered on a
// loopback address. The browser first passes through the web app's confirmation page, which
// shows the same short code that the terminal prints, so the person can see that the request
// came from this terminal. The helpers here (random texts, the PKCE pair, starting the browser)
// serve the device sign-in too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace quillo::cli {

class cli;

// `n` bytes from the cryptographic random source as unpadded base64url.
std::string randString(size_t n);

struct pkcePair {
  std::string verifier;   // 43 characters; stays in memory for one sign-in
  std::string challenge;  // base64url of the verifier's SHA-256
};
pkcePair pkce();
// The S256 challenge of a verifier: unpadded base64url of the SHA-256 of its characters.
std::string s256Challenge(std::string_view verifier);

// Eight consonants in two groups of four, "BCDF-GHJK", drawn uniformly from 20 letters.
std::string humanCode();

// The confirmation page's address: `web` without trailing "/", then "/cli/authorize?" and the
// form query code, device, u (the authorization address).
std::string confirmURL(std::string_view web, std::string_view authURL, std::string_view code,
                       std::string_view device);

// Starts the browser on `address`: `program` when given (QUILLO_BROWSER: a program path, given
// the address as its one argument), else the system's opener. Runs no shell; returns at once
// while a background thread waits for the program. Fails only when the program could not be
// started.
Error openBrowser(std::string_view program, std::string_view address);

// What the loopback server received: an authorization code, or an error text.
struct callbackPair {
  std::string code;
  std::string error;
};

// Room for one pair. `offer` never waits: when the slot is full the pair is dropped.
class resultSlot {
 public:
  void offer(callbackPair p);
  // The pair, once one has arrived within `limit`; nothing when the time ran out.
  std::optional<callbackPair> wait(std::chrono::nanoseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<callbackPair> pair_;
};

// The answer to one request on the loopback server.
struct callbackAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
};

// The handler of the loopback callback for the expected state: given the request's path and
// query fields it answers with one of two fixed pages (or 404 off "/callback") and fills the
// slot. Nothing from the request is ever put into a page.
using callbackFn =
    std::function<callbackAnswer(std::string_view path, const std::map<std::string, std::string>&)>;
callbackFn callbackHandler(std::string state, resultSlot& slot);

// How long the browser way waits for the callback.
inline constexpr std::chrono::minutes kBrowserWait{5};

// Runs the browser way. (done, error): not done and no error means the loopback listener or
// the browser could not be started, and the caller falls back to the device sign-in.
std::pair<bool, Error> loginBrowser(cli& c, std::chrono::nanoseconds wait = kBrowserWait);

}  // namespace quillo::cli
