/*
 * Signs a person in without a browser on this machine. loginDevice asks the auth service for a
 * device code and a user code, prints the address and the user code, then polls the token
 * endpoint. One PKCE pair spans the run: the challenge goes out with the first request and the
 * verifier with each poll. The poll answers steer the loop, which ends with a saved token, a
 * failed request or the deadline.
 */
#include "cli/login_device.h"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

#include "base/printable.h"
#include "base/settings.h"
#include "base/urlesc.h"
#include "cli/cli.h"
#include "cli/login_browser.h"

namespace quillo::cli {

// Error replies are read into the same struct, so a refused start can be explained from Error and
// ErrorDescription.
void decode(base::JsonReader& r, deviceAuthResp& d) {
  r.text("device_code", d.DeviceCode);
  r.text("user_code", d.UserCode);
  r.text("verification_uri", d.VerificationURI);
  r.text("verification_uri_complete", d.VerificationURIComplete);
  r.seconds("interval", d.Interval);
  r.seconds("expires_in", d.ExpiresIn);
  r.text("error", d.Error);
  r.text("error_description", d.ErrorDescription);
}

std::chrono::nanoseconds pollInterval(std::string_view poll, int64_t serverInterval) {
  if (!poll.empty()) {
    // A value that parses but is not positive falls through too: "0s" with a server interval of 7
    // gives 7 seconds, so the loop never spins without a pause.
    if (auto d = base::parseDuration(poll); d && d->count() > 0) return *d;
  }
  return std::chrono::seconds(serverInterval > 0 ? serverInterval : 1);
}

Error loginDevice(cli& c, const deviceClock& clock) {
  pkcePair pair = pkce();
  deviceAuthResp d;
  if (Error e = c.form("/protocol/openid-connect/auth/device",
                       {{"client_id", std::string(settings::kClientID)},
                        {"scope", "openid offline_access"},
                        {"code_challenge", pair.challenge},
                        {"code_challenge_method", "S256"}},
                       d);
      !e.ok()) {
    return e;
  }
  // An error reply can get past the check above, so the codes decide whether the sign-in started.
  // The description is preferred as the reason, then the error code.
  if (d.UserCode.empty() || d.DeviceCode.empty()) {
    std::string why = !d.ErrorDescription.empty() ? d.ErrorDescription
                      : !d.Error.empty()          ? d.Error
                                                  : "no code came back";
    return Error::other(fmt::format(
        "couldn't start the sign-in: {}. Try again, or run quillo login on a computer with a "
        "browser",
        why));
  }
  const std::string& address =
      d.VerificationURI.empty() ? d.VerificationURIComplete : d.VerificationURI;
  *c.out << fmt::format("On any device, open:\n  {}\nand enter the code:  {}\n",
                        base::terminalSafe(address), base::terminalSafe(d.UserCode));
  // Flushed now, because the loop below may wait for minutes and the person needs the address and
  // code first.
  c.out->flush();
  // The result is dropped: the address is already printed, so the sign-in can go on without a
  // browser.
  if (!c.env.ssh) (void)openBrowser(c.env.browser, address);

  std::chrono::nanoseconds interval = pollInterval(c.env.poll, d.Interval);
  // With the default floor of 60 seconds, an expires_in of 30 or a missing one gives 60, and 600
  // stays 600.
  int64_t lifetime = std::max<int64_t>(d.ExpiresIn, clock.minDeadline.count());
  base::Time deadline = clock.now().addSeconds(lifetime);
  // The deadline is checked before the pause, so the last poll may go out at the deadline or up to
  // one interval after it.
  while (clock.now().before(deadline)) {
    if (clock.sleep)
      clock.sleep(interval);
    else
      std::this_thread::sleep_for(interval);
    // Declared inside the loop so that no error or token from an earlier answer carries over.
    auth::tokenResp t;
    Error err = c.form("/protocol/openid-connect/token",
                       {{"client_id", std::string(settings::kClientID)},
                        {"device_code", d.DeviceCode},
                        {"code_verifier", pair.verifier},
                        {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}},
                       t);
    if (!t.AccessToken.empty()) return c.saveToken(t);
    if (t.Error == "authorization_pending") continue;
    if (t.Error == "slow_down") {
      // The longer pause stays for the rest of the run: 5 seconds becomes 10, then 15 after a
      // second slow_down.
      interval += std::chrono::seconds(5);
      continue;
    }
    if (!err.ok()) return err;
    // A refusal (access_denied, expired_token) or anything else: keep polling until the deadline.
  }
  return Error::other("login timed out");
}

}  // namespace quillo::cli
