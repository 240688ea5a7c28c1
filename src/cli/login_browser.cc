/*
 * Signs the user in through a browser and a small server on 127.0.0.1. loginBrowser binds a free
 * port, makes the PKCE pair and state, starts the server thread, opens the confirmation page and
 * then blocks on a resultSlot. The server thread runs the function from callbackHandler, which
 * checks the state and offers a code or an error text to that slot, the meeting point of the two
 * threads. A code is then exchanged for tokens with the PKCE verifier, and the tokens are saved.
 */
#include "cli/login_browser.h"

#include <unistd.h>

#include <httplib.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <thread>

#include "base/encoding.h"
#include "base/html.h"
#include "base/process.h"
#include "base/settings.h"
#include "base/strings.h"
#include "base/timefmt.h"
#include "base/urlesc.h"
#include "cli/cli.h"

namespace quillo::cli {
namespace {

constexpr std::string_view kConsonants = "BCDFGHJKLMNPQRSTVWXZ";
constexpr std::string_view kSignedInPage = "You're signed in. You can close this tab.";
constexpr std::string_view kFailedPage =
    "Sign-in did not finish. You can close this tab and try again.";

// One of the two fixed pages; `text` is always one of the constants above.
std::string page(std::string_view text) {
  // Doubled braces are fmt's way to print a literal brace; the single {} takes the text.
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>quillo</title>"
      "<style>html,body{{margin:0;height:100%}}body{{display:flex;flex-direction:column;"
      "align-items:center;justify-content:center;font:16px system-ui,-apple-system,"
      "\"Segoe UI\",sans-serif}}</style></head>\n<body><h1>quillo</h1><p>{}</p></body></html>\n",
      text);
}

std::string hostName() {
  // The last byte is kept out of the call and stays zero, so even a cut-off name is terminated.
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return "";
  return std::string(buf.data());
}

std::string field(const std::map<std::string, std::string>& q, const std::string& key) {
  auto it = q.find(key);
  return it == q.end() ? "" : it->second;
}

}  // namespace

std::string randString(size_t n) {
  // Unpadded base64url spends four characters on three bytes, rounded up: 16 bytes give 22
  // characters and 32 give 43.
  return base::base64URLEncode(base::randomBytes(n));
}

std::string s256Challenge(std::string_view verifier) {
  // The digest's bytes, back from its hex form.
  std::string hex = base::sha256Hex(verifier);
  std::string digest;
  // Each pair of hex digits becomes one byte, "1f" giving 31, so 64 digits become 32 bytes.
  // Encoding the hex text itself would give a challenge that does not fit S256.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return base::base64URLEncode(digest);
}

pkcePair pkce() {
  pkcePair p;
  p.verifier = randString(32);
  p.challenge = s256Challenge(p.verifier);
  return p;
}

std::string humanCode() {
  std::string code;
  while (code.size() < 9) {
    if (code.size() == 4) {
      code += '-';
      continue;
    }
    // 256 is not a multiple of 20: bytes from 240 up are drawn again, so every letter is as
    // likely as any other.
    unsigned char b = static_cast<unsigned char>(base::randomBytes(1)[0]);
    if (b >= 240) continue;
    // Twelve byte values map to each letter; 57, for example, gives 57 % 20 = 17, which is W.
    code += kConsonants[b % kConsonants.size()];
  }
  return code;
}

std::string confirmURL(std::string_view web, std::string_view authURL, std::string_view code,
                       std::string_view device) {
  while (!web.empty() && web.back() == '/') web.remove_suffix(1);
  // The authorization address is form-encoded as one value, so its own & and = do not split the
  // outer query.
  return std::string(web) + "/cli/authorize?" +
         base::formEncode({{"code", std::string(code)},
                           {"device", std::string(device)},
                           {"u", std::string(authURL)}});
}

Error openBrowser(std::string_view program, std::string_view address) {
  std::vector<std::string> argv;
  if (!program.empty()) {
    argv = {std::string(program), std::string(address)};
  } else {
#if defined(__APPLE__)
    argv = {"open", std::string(address)};
#else
    argv = {"xdg-open", std::string(address)};
#endif
  }
  return base::startDetached(argv);
}

void resultSlot::offer(callbackPair p) {
  {
    std::lock_guard lock(mu_);
    if (pair_) return;  // full: dropped
    pair_ = std::move(p);
  }
  cv_.notify_all();
}

std::optional<callbackPair> resultSlot::wait(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mu_);
  // The predicate is tested before sleeping, so a pair offered before this call is found, and a
  // wake-up without one goes back to waiting.
  if (!cv_.wait_for(lock, limit, [&] { return pair_.has_value(); })) return std::nullopt;
  // Moving out leaves pair_ engaged, so the slot stays full and later offers are still dropped. A
  // second wait would return at once with moved-from texts.
  std::optional<callbackPair> p = std::move(pair_);
  return p;
}

// The returned function owns its copy of the state but only refers to slot, which must outlive it.
callbackFn callbackHandler(std::string state, resultSlot& slot) {
  return [state = std::move(state), &slot](std::string_view path,
                                           const std::map<std::string, std::string>& q) {
    callbackAnswer a;
    a.contentType = "text/html; charset=utf-8";
    if (path != "/callback") {
      a.status = 404;
      a.contentType = "text/plain; charset=utf-8";
      a.body = "404 page not found\n";
      return a;
    }
    // An empty message later means success, so this starts as the mismatch text and only a code
    // under a matching state clears it.
    std::string message = "the sign-in response did not match this request";
    std::string code;
    // field returns an empty text for a missing key, so contains is what keeps an absent state
    // from equalling an empty expected one.
    bool matched = q.contains("state") && field(q, "state") == state;
    if (matched) {
      if (std::string err = field(q, "error"); !err.empty()) {
        std::string desc = field(q, "error_description");
        message = desc.empty() ? err : desc;
      } else if (std::string c = field(q, "code"); !c.empty()) {
        code = c;
        message.clear();
      } else {
        message = "no code in the sign-in response";
      }
    }
    if (!message.empty()) {
      a.status = 400;
      a.body = page(kFailedPage);
      // A request with the wrong state gets the page but leaves the slot alone, so it cannot end
      // the wait for the real callback.
      if (matched) slot.offer({"", message});
      return a;
    }
    a.status = 200;
    a.body = page(kSignedInPage);
    slot.offer({code, ""});
    return a;
  };
}

std::pair<bool, Error> loginBrowser(cli& c, std::chrono::nanoseconds wait) {
  httplib::Server srv;
  srv.set_keep_alive_max_count(1);  // one request per connection, so closing never lingers
  int port = srv.bind_to_any_port("127.0.0.1");
  if (port <= 0) return {false, Error()};
  std::string redirect = fmt::format("http://127.0.0.1:{}/callback", port);
  pkcePair pair = pkce();
  std::string state = randString(16);

  resultSlot slot;
  callbackFn handle = callbackHandler(state, slot);
  auto serve = [&handle](const httplib::Request& req, httplib::Response& res) {
    // The query as sent, read as form values ("+" is a blank; the first value of a key wins).
    size_t mark = req.target.find('?');
    std::map<std::string, std::string> q =
        mark == std::string::npos ? std::map<std::string, std::string>{}
                                  : base::parseQuery(std::string_view(req.target).substr(mark + 1));
    callbackAnswer a = handle(req.path, q);
    res.status = a.status;
    res.set_content(a.body, a.contentType.c_str());
  };
  srv.Get(".*", serve);
  srv.Post(".*", serve);
  std::thread server([&srv] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Declared after slot, handle and server, so it is destroyed before them on each return below:
  // the server stops and its thread is joined while they still exist. A thread still joinable at
  // its destruction would end the process.
  struct Closer {
    httplib::Server& s;
    std::thread& t;
    ~Closer() {
      s.stop();
      t.join();
    }
  } closer{srv, server};

  std::string authURL = c.auth + "/protocol/openid-connect/auth?" +
                        base::formEncode({{"client_id", std::string(settings::kClientID)},
                                          {"code_challenge", pair.challenge},
                                          {"code_challenge_method", "S256"},
                                          {"redirect_uri", redirect},
                                          {"response_type", "code"},
                                          {"scope", "openid offline_access"},
                                          {"state", state}});
  std::string code = humanCode();
  std::string address = confirmURL(c.web, authURL, code, hostName());
  // Checked before anything is printed, so the caller can fall back without a stray prompt.
  if (Error e = openBrowser(c.env.browser, address); !e.ok()) return {false, Error()};
  *c.out << fmt::format("Confirm the code {} in your browser.\nIf it does not open, go to:\n{}\n",
                        code, address);
  c.out->flush();

  auto got = slot.wait(wait);
  if (!got) {
    return {true, Error::other(fmt::format(
                      "sign-in cancelled: not confirmed in the browser (timed out after {}); run "
                      "`quillo login` to try again",
                      base::formatDuration(wait)))};
  }
  if (!got->error.empty()) return {true, Error::other("sign-in failed: " + got->error)};

  auth::tokenResp answer;
  // redirect_uri repeats the value from the authorization request, as the grant requires, and
  // code_verifier is the text behind the challenge sent there.
  Error err = c.form("/protocol/openid-connect/token",
                     {{"client_id", std::string(settings::kClientID)},
                      {"grant_type", "authorization_code"},
                      {"code", got->code},
                      {"redirect_uri", redirect},
                      {"code_verifier", pair.verifier}},
                     answer);
  if (!err.ok()) return {true, err};
  if (answer.AccessToken.empty()) {
    // Either part may be empty; trimming then drops the joining blank, so "access_denied" alone
    // stays "access_denied".
    std::string why = answer.Error + " " + base::htmlEscape(answer.Description);
    return {true, Error::other("sign-in failed: " + std::string(base::trimSpace(why)))};
  }
  return {true, c.saveToken(answer)};
}

}  // namespace quillo::cli
