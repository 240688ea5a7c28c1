/*
 * Runs the two interactive sign-in flows up to the tokens. In the browser flow, authorize stores a
 * hashed one-time code and redirects to the client's loopback address, and authorizationCodeGrant
 * later redeems that code. In the device flow, deviceAuthorization stores a pending row,
 * confirmDevice moves it to approved or denied, and deviceCodeGrant answers the client's polls
 * until it can spend the row. Both grants check the PKCE verifier against the challenge stored at
 * the start and finish in tokenAnswer. The flows share state only through the signin_* tables, so
 * createSigninSchema must have run before a request arrives.
 */
#include "emulator/signin/oidc_flows.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

#include "base/encoding.h"
#include "base/html.h"
#include "base/json.h"
#include "base/urlesc.h"
#include "emulator/core/auth.h"
#include "emulator/core/crypto.h"
#include "emulator/records/schema.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {
namespace {

// The refresh grant in token_routes.cc has its own constant with this value, so a change here has
// to be made there too.
constexpr int64_t kRefreshTtl = 2592000;  // 30 days
constexpr int64_t kCodeTtl = 60;          // an authorization code is good for one minute
// Seconds, so ten minutes. This and the interval below are defaults: the settings
// "device_expires_in" and "device_interval" replace them for sign-ins started afterwards.
constexpr int64_t kDeviceTtl = 600;
constexpr int64_t kDeviceInterval = 5;

// Poll times need finer steps than Server::now(), which counts whole seconds. The value is stored
// in the database, so it comes from the system clock; a steady clock's readings mean nothing to
// another process.
int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An unset setting, an empty one and one that std::stoll rejects by throwing (no number, or out of
// range) all give the fallback, so a bad value can't break a device sign-in.
int64_t settingInt(Store& store, const std::string& name, int64_t fallback) {
  std::string v = signinSetting(store, name, "");
  if (v.empty()) return fallback;
  try {
    return std::stoll(v);
  } catch (...) {
    return fallback;
  }
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// RFC 7636: 43 to 128 unreserved characters.
bool validVerifier(const std::string& v) {
  // The length is checked first, so an oversized value is refused without scanning it.
  if (v.size() < 43 || v.size() > 128) return false;
  for (char c : v) {
    if (!unreserved(c)) return false;
  }
  return true;
}

// The S256 challenge: 43 base64url characters.
bool validChallenge(const std::string& c) {
  // A SHA-256 is 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters without
  // padding.
  if (c.size() != 43) return false;
  for (char ch : c) {
    // '.' and '~' are allowed in a verifier but are not in the base64url alphabet, so they are
    // taken out of the shared character set here.
    if (!unreserved(ch) || ch == '.' || ch == '~') return false;
  }
  return true;
}

// The result is compared as text with the client's challenge, so the encoding must stay base64url
// without padding to match the 43 characters validChallenge accepts.
std::string s256(const std::string& verifier) {
  return base::base64URLEncode(base::sha256(verifier));
}

// Checks the verifier's form before hashing it, so a malformed one fails even if its hash would
// match.
bool pkceMatches(const std::string& verifier, const std::string& challenge) {
  return validVerifier(verifier) && equalConstantTime(s256(verifier), challenge);
}

// A loopback redirect address: "http://127.0.0.1:PORT/..." with no fragment.
bool loopbackRedirect(const std::string& uri) {
  const std::string prefix = "http://127.0.0.1:";
  if (!uri.starts_with(prefix)) return false;
  size_t i = prefix.size(), digits = 0;
  while (i < uri.size() && uri[i] >= '0' && uri[i] <= '9') ++i, ++digits;
  if (digits == 0 || digits > 5) return false;
  if (std::stoi(uri.substr(prefix.size(), digits)) > 65535) return false;
  if (i < uri.size() && uri[i] != '/') return false;
  // withQuery appends the answer at the end of the address; after a '#' it would become part of
  // the fragment, which browsers do not send to the client's listener.
  return uri.find('#') == std::string::npos;
}

// Keeps a query the client already has: ".../cb" gets "?code=...", while ".../cb?x=1" gets
// "&code=...".
std::string withQuery(const std::string& uri, const FormFields& fields) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + base::formEncode(fields);
}

// The code-like text of a user code: letters upper-cased, blanks dropped.
std::string normalCode(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // A code typed without its dash gets it back in the form newUserCode stores: "bcdf ghjk" becomes
  // "BCDFGHJK" and then "BCDF-GHJK". Text of another length is left alone and simply matches no
  // row.
  if (out.size() == 8 && out.find('-') == std::string::npos) out.insert(4, "-");
  return out;
}

// Builds codes like "BCDF-GHJK" from 20 consonants, so that no words appear. The nine characters
// include the dash, and normalCode depends on this layout.
std::string newUserCode() {
  static constexpr std::string_view kLetters = "BCDFGHJKLMNPQRSTVWXZ";
  std::string code;
  while (code.size() < 9) {
    if (code.size() == 4) {
      code += '-';
      continue;
    }
    unsigned char b = static_cast<unsigned char>(base::randomBytes(1)[0]);
    // 240 is the largest multiple of 20 that fits in a byte. Bytes from 240 to 255 are drawn
    // again, as keeping them would make the first 16 letters more likely. A byte of 47 gives 47 %
    // 20 = 7, the letter 'K'.
    if (b < 240) code += kLetters[b % kLetters.size()];
  }
  return code;
}

// The last step of both grants here, reached once the code is spent. The refresh token is stored
// first, so a store failure is answered with an error before an access token is made.
void tokenAnswer(Server& s, const User& user, httplib::Response& res) {
  auto refresh = issueRefresh(s.store(), user.id, kRefreshTtl, Server::now());
  if (!refresh) return oauthError(res, 500, "server_error", refresh.error().text());
  int64_t ttl = s.config().accessTtl;
  nlohmann::ordered_json body = {{"access_token", issueAccessToken(s, user, ttl)},
                                 {"expires_in", ttl},
                                 {"refresh_expires_in", kRefreshTtl},
                                 {"refresh_token", *refresh},
                                 {"token_type", "Bearer"},
                                 {"scope", "openid email profile offline_access"}};
  res.status = 200;
  res.set_content(body.dump(), "application/json");
}

// Starts a device sign-in. The device code goes back to the client in plain form only in this
// answer, since the row keeps just its hash; the user code is stored readable because a person
// types it and confirmDevice looks it up.
void deviceAuthorization(Server& s, const httplib::Request& req, httplib::Response& res) {
  if (!req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    return oauthError(res, 400, "invalid_request", "Expected a form body");
  }
  FormFields form = base::parseQuery(req.body);
  std::string client = formField(form, "client_id");
  if (client.empty()) return oauthError(res, 400, "invalid_client", "Missing parameter: client_id");
  if (client != "quillo-cli") {
    return oauthError(res, 400, "unauthorized_client",
                      "Invalid client or Invalid client credentials");
  }
  if (formField(form, "code_challenge_method") != "S256") {
    return oauthError(res, 400, "invalid_request", "Invalid parameter: code_challenge_method");
  }
  std::string challenge = formField(form, "code_challenge");
  if (!validChallenge(challenge)) {
    return oauthError(res, 400, "invalid_request", "Invalid parameter: code_challenge");
  }
  // Both values are copied into the row or its expiry, so changing the settings later does not
  // affect a sign-in that is already pending.
  int64_t ttl = settingInt(s.store(), "device_expires_in", kDeviceTtl);
  int64_t interval = settingInt(s.store(), "device_interval", kDeviceInterval);
  std::string deviceCode = newToken("qlo_dc_");
  std::string userCode;
  // user_code is UNIQUE, so a collision makes the insert fail and a new code is drawn. Any other
  // store error is retried the same way, and after ten failures the cleared userCode signals the
  // error below.
  for (int attempt = 0; attempt < 10; ++attempt) {
    userCode = newUserCode();
    auto r = s.store().exec(
        "INSERT INTO signin_devices (device_hash, user_code, challenge, interval_s, expires_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {base::sha256Hex(deviceCode), userCode, challenge, interval, Server::now() + ttl});
    if (r) break;
    userCode.clear();
  }
  if (userCode.empty()) return oauthError(res, 500, "server_error", "no free user code");
  std::string page = s.base() + "/cli/device";
  nlohmann::ordered_json body = {
      {"device_code", deviceCode},
      {"user_code", userCode},
      {"verification_uri", page},
      {"verification_uri_complete", page + "?" + base::formEncode({{"user_code", userCode}})},
      {"expires_in", ttl},
      {"interval", interval},
  };
  res.set_content(body.dump(), "application/json");
}

}  // namespace

// A device row starts as 'pending', goes to 'approved' or 'denied' in confirmDevice, and from
// 'approved' to 'done' in deviceCodeGrant. The inserts into signin_codes and signin_settings name
// no columns, so the column order here must match their values.
Error createSigninSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS signin_codes (
      code_hash TEXT PRIMARY KEY,
      user_id TEXT NOT NULL,
      redirect_uri TEXT NOT NULL,
      challenge TEXT NOT NULL,
      expires_at INTEGER NOT NULL,
      used INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS signin_devices (
      device_hash TEXT PRIMARY KEY,
      user_code TEXT NOT NULL UNIQUE,
      challenge TEXT NOT NULL,
      interval_s INTEGER NOT NULL,
      expires_at INTEGER NOT NULL,
      last_poll_ms INTEGER NOT NULL DEFAULT 0,
      state TEXT NOT NULL DEFAULT 'pending',
      user_id TEXT NOT NULL DEFAULT '');
    CREATE TABLE IF NOT EXISTS signin_settings (
      name TEXT PRIMARY KEY,
      value TEXT NOT NULL);
  )sql");
}

// A stored empty string is returned as it is and does not give the fallback; settingInt handles
// that case itself.
std::string signinSetting(Store& store, const std::string& name, const std::string& fallback) {
  auto r = store.one("SELECT value FROM signin_settings WHERE name = ?1", {name});
  return r ? r->text(0) : fallback;
}

// The name is the primary key, so setting it again replaces the old row.
void setSigninSetting(Store& store, const std::string& name, const std::string& value) {
  (void)store.exec("INSERT OR REPLACE INTO signin_settings VALUES (?1, ?2)", {name, value});
}

// Uses the same state and expiry conditions as confirmDevice, so a code listed here can be
// confirmed until it lapses. A failed query gives an empty list.
std::vector<std::string> pendingUserCodes(Store& store) {
  std::vector<std::string> codes;
  if (auto rows = store.query(
          "SELECT user_code FROM signin_devices WHERE state = 'pending' AND expires_at > ?1",
          {Server::now()})) {
    for (const Row& r : *rows) codes.push_back(r.text(0));
  }
  return codes;
}

// Absent and empty fields look the same to the caller, which is why the "Missing parameter" checks
// test only for an empty string.
std::string formField(const FormFields& f, const std::string& key) {
  auto it = f.find(key);
  return it == f.end() ? "" : it->second;
}

// Also logs the refusal to stderr. It only fills the response, so the caller must return right
// after it.
void oauthError(httplib::Response& res, int status, const std::string& error,
                const std::string& description) {
  std::fprintf(stderr, "quillo-emulator: sign-in refused %d %s: %s\n", status, error.c_str(),
               description.c_str());
  nlohmann::ordered_json body = {{"error", error}, {"error_description", description}};
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Parses the raw request target with the parser used for form bodies, so queries and forms follow
// the same rules.
FormFields queryFields(const httplib::Request& req) {
  size_t mark = req.target.find('?');
  if (mark == std::string::npos) return {};
  return base::parseQuery(std::string_view(req.target).substr(mark + 1));
}

std::string htmlPage(std::string_view title, std::string_view bodyHTML) {
  std::string page = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
  page += base::htmlEscape(title);
  page +=
      " · quillo</title><style>body{font:16px system-ui,sans-serif;max-width:32rem;"
      "margin:4rem auto;padding:0 1rem}.code{font:600 2rem ui-monospace,monospace;"
      "letter-spacing:.1em}button{font:inherit;padding:.5rem 1.5rem}</style></head>\n<body>";
  // Inserted unchanged, unlike the title, which is escaped above.
  page += bodyHTML;
  page += "</body></html>\n";
  return page;
}

// The setting is read on each call, so another choice of user takes effect with the next request.
// The result is empty when no user has that email.
std::optional<User> browserUser(Server& s) {
  return userByEmail(s.store(), signinSetting(s.store(), "browser_user", kDefaultBrowserUser));
}

// Refuses in two ways: before the client and redirect address are accepted it shows a page here,
// and afterwards it reports errors to the client by redirect. A check moved above the first two
// must therefore use refusePage.
AuthorizeOutcome authorize(Server& s, const FormFields& q, const std::optional<User>& user) {
  AuthorizeOutcome out;
  auto refusePage = [&](const std::string& why) {
    std::fprintf(stderr, "quillo-emulator: authorization refused: %s\n", why.c_str());
    out.status = 400;
    out.page =
        htmlPage("Sign-in refused", "<h1>Sign-in refused</h1><p>" + base::htmlEscape(why) + "</p>");
    return out;
  };
  // Without a known client and a loopback redirect address nothing may be sent anywhere.
  if (formField(q, "client_id") != "quillo-cli") return refusePage("Unknown client.");
  std::string redirect = formField(q, "redirect_uri");
  if (!loopbackRedirect(redirect)) return refusePage("Invalid redirect address.");
  std::string state = formField(q, "state");
  // Success and errors both leave through here, so the client gets its state back and can match
  // the answer to its request.
  auto toClient = [&](FormFields fields) {
    fields["state"] = state;
    out.status = 302;
    out.location = withQuery(redirect, fields);
    return out;
  };
  auto error = [&](const std::string& code, const std::string& description) {
    std::fprintf(stderr, "quillo-emulator: authorization refused %s: %s\n", code.c_str(),
                 description.c_str());
    return toClient({{"error", code}, {"error_description", description}});
  };
  if (formField(q, "response_type") != "code") {
    return error("unsupported_response_type", "Unsupported response_type");
  }
  if (state.empty()) return error("invalid_request", "Missing parameter: state");
  if (formField(q, "code_challenge_method") != "S256") {
    return error("invalid_request", "Invalid parameter: code_challenge_method");
  }
  std::string challenge = formField(q, "code_challenge");
  if (!validChallenge(challenge))
    return error("invalid_request", "Invalid parameter: code_challenge");
  if (signinSetting(s.store(), "browser_deny", "0") == "1") {
    return error("access_denied", "The user refused the sign-in");
  }
  // A user given by the caller wins over the browser user.
  std::optional<User> who = user ? user : browserUser(s);
  if (!who) return error("access_denied", "No such user");
  std::string code = newToken("qlo_ac_");
  // The code is tied to the user, the exact redirect address and the challenge, which the grant
  // compares later. Only the hash is stored; the code itself travels in the redirect.
  auto r = s.store().exec(
      "INSERT INTO signin_codes VALUES (?1, ?2, ?3, ?4, ?5, 0)",
      {base::sha256Hex(code), who->id, redirect, challenge, Server::now() + kCodeTtl});
  if (!r) return error("server_error", r.error().text());
  return toClient({{"code", code}});
}

bool confirmDevice(Server& s, const std::string& userCode, const User& user, bool deny) {
  // Checking and changing in one UPDATE means that of two confirmations at the same time only one
  // finds the row pending. The code is normalised first, so lower case, blanks or a missing dash
  // do not matter.
  auto r = s.store().exec(
      "UPDATE signin_devices SET state = ?1, user_id = ?2 "
      "WHERE user_code = ?3 AND state = 'pending' AND expires_at > ?4",
      {std::string(deny ? "denied" : "approved"), user.id, normalCode(userCode), Server::now()});
  return r && *r > 0;
}

void authorizationCodeGrant(Server& s, const FormFields& form, httplib::Response& res) {
  std::string code = formField(form, "code");
  if (code.empty()) return oauthError(res, 400, "invalid_request", "Missing parameter: code");
  std::string userID, redirect, challenge;
  {
    // The code is spent by its first presentation, whatever comes of it.
    Store::Tx tx(s.store());
    auto row = s.store().one(
        "SELECT user_id, redirect_uri, challenge, expires_at, used FROM signin_codes "
        "WHERE code_hash = ?1",
        {base::sha256Hex(code)});
    // Unknown, used and lapsed codes get the same answer. The expiry second itself is too late: a
    // code issued at 1000 expires at 1060 and works through 1059.
    if (!row || row->integer(4) != 0 || row->integer(3) <= Server::now()) {
      return oauthError(res, 400, "invalid_grant", "Code not valid");
    }
    (void)s.store().exec("UPDATE signin_codes SET used = 1 WHERE code_hash = ?1",
                         {base::sha256Hex(code)});
    if (Error e = tx.commit(); !e.ok()) return oauthError(res, 500, "server_error", e.text());
    // Copied out because the checks below run after the transaction's block, where row no longer
    // exists.
    userID = row->text(0);
    redirect = row->text(1);
    challenge = row->text(2);
  }
  // Compared as exact text, so even an added trailing slash is refused.
  if (formField(form, "redirect_uri") != redirect) {
    return oauthError(res, 400, "invalid_grant", "Incorrect redirect_uri");
  }
  std::string verifier = formField(form, "code_verifier");
  if (verifier.empty()) {
    return oauthError(res, 400, "invalid_grant", "PKCE code verifier not specified");
  }
  if (!pkceMatches(verifier, challenge)) {
    return oauthError(res, 400, "invalid_grant", "PKCE verification failed");
  }
  // The user is looked up again because the row holds only the id, and the account may have gone
  // since the code was issued.
  auto user = userByID(s.store(), userID);
  if (!user) return oauthError(res, 400, "invalid_grant", "User not found");
  tokenAnswer(s, *user, res);
}

// Answers one poll. The order of the state checks decides which error the client sees, and only an
// approved row gets as far as the verifier.
void deviceCodeGrant(Server& s, const FormFields& form, httplib::Response& res) {
  std::string deviceCode = formField(form, "device_code");
  if (deviceCode.empty()) {
    return oauthError(res, 400, "invalid_request", "Missing parameter: device_code");
  }
  std::string hash = base::sha256Hex(deviceCode);
  std::string userID;
  {
    Store::Tx tx(s.store());
    auto row = s.store().one(
        "SELECT challenge, interval_s, expires_at, last_poll_ms, state, user_id "
        "FROM signin_devices WHERE device_hash = ?1",
        {hash});
    if (!row) return oauthError(res, 400, "invalid_grant", "Device code not valid");
    // The row was read before this update, so it still holds the previous poll's time, while the
    // store now has this one's. A poll refused as too fast is recorded too, and the next wait
    // counts from it.
    int64_t now = nowMillis();
    (void)s.store().exec("UPDATE signin_devices SET last_poll_ms = ?1 WHERE device_hash = ?2",
                         {now, hash});
    (void)tx.commit();
    std::string state = row->text(4);
    // Tested before the expiry, so a redeemed code keeps answering "already used" after it has
    // lapsed.
    if (state == "done") return oauthError(res, 400, "invalid_grant", "Code already used");
    if (row->integer(2) <= Server::now()) {
      return oauthError(res, 400, "expired_token", "The device code has expired");
    }
    if (state == "denied")
      return oauthError(res, 400, "access_denied", "The user refused the sign-in");
    if (state == "pending") {
      int64_t last = row->integer(3);
      // Zero marks the first poll, which has nothing to wait for. With an interval of 5, a poll
      // 3000 ms after the last is under 5000 and gets slow_down.
      if (last != 0 && now - last < row->integer(1) * 1000) {
        return oauthError(res, 400, "slow_down", "Polling too fast");
      }
      return oauthError(res, 400, "authorization_pending",
                        "The authorization request is still pending");
    }
    std::string verifier = formField(form, "code_verifier");
    if (verifier.empty()) {
      return oauthError(res, 400, "invalid_grant", "PKCE code verifier not specified");
    }
    // A failure here leaves the row approved, so the client can poll again with the right
    // verifier; an authorization code, by contrast, is already spent at this point.
    if (!pkceMatches(verifier, row->text(0))) {
      return oauthError(res, 400, "invalid_grant", "PKCE verification failed");
    }
    // The state condition makes the code single-use: if two polls both read 'approved', the first
    // update changes one row and the second changes none and is refused.
    auto spent = s.store().exec(
        "UPDATE signin_devices SET state = 'done' WHERE device_hash = ?1 AND state = 'approved'",
        {hash});
    if (!spent || *spent == 0) return oauthError(res, 400, "invalid_grant", "Code already used");
    userID = row->text(5);
  }
  auto user = userByID(s.store(), userID);
  if (!user) return oauthError(res, 400, "invalid_grant", "User not found");
  tokenAnswer(s, *user, res);
}

void registerSigninFlows(Server& s) {
  std::string oidc = std::string(kRealm) + "/protocol/openid-connect";
  s.get(oidc + "/auth", [&s](const httplib::Request& req, httplib::Response& res) {
    // No user is passed, so this endpoint signs in the browser user.
    AuthorizeOutcome out = authorize(s, queryFields(req), std::nullopt);
    res.status = out.status;
    // A location is set only for redirects; without one the outcome carries an error page.
    if (!out.location.empty())
      res.set_header("Location", out.location);
    else
      res.set_content(out.page, "text/html; charset=utf-8");
  });
  s.post(oidc + "/auth/device", [&s](const httplib::Request& req, httplib::Response& res) {
    deviceAuthorization(s, req, res);
  });
}

}  // namespace quillo::emulator
