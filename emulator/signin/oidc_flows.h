// The interactive sign-in flows of the emulated sign-in server: the authorization-code grant
// with PKCE (answered on the client's loopback address) and the device authorization grant
// (RFC 8628, also with PKCE). Pending authorizations live in the store, so every request thread
// sees the same state; codes are kept only as their SHA-256.
//
// Who signs in: the emulator has no password page. The browser pages sign in the "browser
// user" (dev@example.com unless the control surface chose another), and the control surface
// can confirm a pending sign-in as any user without a browser.
#pragma once

#include <httplib.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "emulator/core/server.h"
#include "emulator/records/accounts.h"

namespace quillo::emulator {

using FormFields = std::map<std::string, std::string>;

// The field's value, or "" when it is absent.
std::string formField(const FormFields& f, const std::string& key);
// Answers `status` with an OAuth 2.0 error body {"error", "error_description"}.
void oauthError(httplib::Response& res, int status, const std::string& error,
                const std::string& description);

// The query fields of a request as form values ("+" is a blank; the first value of a key wins).
FormFields queryFields(const httplib::Request& req);

// The grants of the token endpoint, called after its client check.
void authorizationCodeGrant(Server& s, const FormFields& form, httplib::Response& res);
void deviceCodeGrant(Server& s, const FormFields& form, httplib::Response& res);

// The browser user unless the control surface chose another.
inline constexpr const char* kDefaultBrowserUser = "dev@example.com";

// The sign-in server's own settings, which the control surface steers: "browser_user",
// "browser_deny" ("1" refuses every browser sign-in), "device_interval" and "device_expires_in"
// (seconds). `signinSetting` answers `fallback` for one that was never set.
std::string signinSetting(Store& store, const std::string& name, const std::string& fallback);
void setSigninSetting(Store& store, const std::string& name, const std::string& value);

// The user codes of the device sign-ins that are pending and have not lapsed.
std::vector<std::string> pendingUserCodes(Store& store);

// The user the browser pages sign in, when that user exists.
std::optional<User> browserUser(Server& s);

// The authorization endpoint's answer for the query `q`, signing in `user` (the browser user
// when empty): a redirect to the client, or an error page when the client or its redirect
// address can't be trusted with one.
struct AuthorizeOutcome {
  int status = 302;
  std::string location;  // set for a redirect
  std::string page;      // set for an error page
};
AuthorizeOutcome authorize(Server& s, const FormFields& q, const std::optional<User>& user);

// Confirms (or with `deny` refuses) the pending device sign-in of `userCode` as `user`. False
// when no such sign-in is pending.
bool confirmDevice(Server& s, const std::string& userCode, const User& user, bool deny);

// A small page of the emulator's web app; `bodyHTML` must already be escaped (base/html.h).
std::string htmlPage(std::string_view title, std::string_view bodyHTML);

}  // namespace quillo::emulator
