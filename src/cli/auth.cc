// The command line's credentials: the token in use, taken from the environment or the stored
// sign-in, renewed when due, and the form posts to the sign-in server.
#include <fmt/format.h>

#include "auth/creds.h"
#include "base/settings.h"
#include "base/urlesc.h"
#include "cli/cli.h"

namespace quillo::cli {

namespace {

constexpr std::string_view kExpired = "Your quillo sign-in has expired. Run: quillo login";
constexpr std::string_view kNotSignedIn =
    "You're not signed in. Run: quillo login, or set QUILLO_TOKEN (a CI key works).";

}  // namespace

Error cli::loadAuth() {
  // The token is tried before the deploy key, and either one means the stored sign-in is not read
  // at all. Setting viaKey and clearing cred makes freshen return at once, as such a token has
  // nothing to renew it with.
  for (const std::string& v : {env.token, env.deployKey}) {
    if (!v.empty()) {
      token = v;
      viaKey = true;
      cred.reset();
      return Error();
    }
  }
  auto read = auth::readCreds(env.configDir());
  if (!read) return read.error();
  if (auto dir = env.configDir()) {
    // Printed before the check for an access token, so the warnings also appear when the run ends
    // as not signed in.
    for (const std::string& w : auth::credsWarnings(*dir)) *errw << "warning: " << w << '\n';
    errw->flush();
  }
  auto c = std::make_shared<auth::creds>(std::move(*read));
  // Checked before the members are set, so a failed load leaves them as they were.
  if (c->Access.empty()) return Error::plain(std::string(kNotSignedIn));
  token = c->Access;
  viaKey = false;
  cred = std::move(c);
  return Error();
}

std::string cli::bearer() {
  // Returns a copy made under the lock, because freshen may replace the token from another thread.
  std::lock_guard lock(mu);
  return token;
}

// Renews the stored sign-in when it is due or when forced. The lock is held across the post, so
// concurrent callers wait and then see the new token instead of spending the same refresh token
// twice.
Error cli::freshen(Renew when, std::string_view refused) {
  const bool force = when == Renew::now;
  std::lock_guard lock(mu);
  if (viaKey || !cred) return Error();
  // If the token in use is no longer the refused one, it has already been replaced and another
  // renewal is pointless.
  if (!refused.empty() && token != refused) return Error();
  base::Time now = base::Time::now();
  // With 20 seconds left the token is due, with 40 it is not. A zero expiry is never due.
  bool due = !cred->Expires.isZero() && now.addSeconds(30).after(cred->Expires);
  if (!due && !force) return Error();
  bool usable =
      !cred->Refresh.empty() && (cred->RefreshExpires.isZero() || !now.after(cred->RefreshExpires));
  if (!usable) {
    // Without force this point is reached only when due, so the expiry is known to be set when it
    // is compared.
    if (force || now.after(cred->Expires)) return Error::plain(std::string(kExpired));
    return Error();  // under 30 seconds left, nothing to renew with: use the token as it is
  }
  auth::tokenResp answer;
  Error err = form("/protocol/openid-connect/token",
                   {{"client_id", std::string(settings::kClientID)},
                    {"grant_type", "refresh_token"},
                    {"refresh_token", cred->Refresh}},
                   answer);
  if (!err.ok()) {
    // A failed renewal is tolerated while the old token still has time left, unless the caller
    // forced it.
    if (!force && now.before(cred->Expires)) return Error();
    return Error::wrap(fmt::format("couldn't renew your sign-in ({}). Check your connection, "
                                   "then try again",
                                   err.text()),
                       err);
  }
  // A refused refresh arrives here, not as an error, because form returns success for status 400.
  if (answer.AccessToken.empty()) return Error::plain(std::string(kExpired));
  auth::creds fresh = answer.toCreds(now);
  // The server may leave out a new refresh token; the old one then stays in use, together with its
  // own expiry.
  if (fresh.Refresh.empty()) {
    fresh.Refresh = cred->Refresh;
    fresh.RefreshExpires = cred->RefreshExpires;
  }
  *cred = fresh;
  token = fresh.Access;
  // The renewed token still serves this run when the file can't be written.
  (void)auth::writeCreds(env.configDir(), fresh);
  return Error();
}

Error cli::saveToken(const auth::tokenResp& t) {
  // Unlike in freshen, a failed write is an error here: the stored file is the whole point of
  // signing in.
  if (Error e = auth::writeCreds(env.configDir(), t.toCreds(base::Time::now())); !e.ok()) return e;
  *out << "signed in\n";
  out->flush();
  return Error();
}

Error cli::form(std::string_view path, const std::map<std::string, std::string>& fields,
                const Decoder& answer) {
  net::Request req;
  req.method = "POST";
  req.url = auth + std::string(path);
  req.body = base::formEncode(fields);
  req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  auto resp = hc.send(req);
  if (!resp) return resp.error();
  // Decoded before the status is examined, so the fields of a 400 answer reach the caller too. A
  // decoding error counts only for a 2xx status.
  Error decoded = answer(resp->body);
  if (resp->status >= 200 && resp->status <= 299) return decoded;
  // OAuth token endpoints use 400 for a refused grant and describe it in the body, so callers must
  // inspect the decoded answer even when no error is returned.
  if (resp->status == 400) return Error();
  return Error::other(fmt::format("auth {}: {}", path, resp->status));
}

}  // namespace quillo::cli
