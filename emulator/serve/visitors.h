// Visitors of sites that are not public. A visitor who is not signed in on a site's host is sent
// to the emulator's sign-in page on the bare address ("/sites/signin"), which signs in the
// browser user (as the web app's other pages do) and sends the browser back to the site host
// with a one-time ticket ("/.quillo/signin?ticket=..."). The site host redeems the ticket and
// sets its own cookie, so that the visitor stays signed in on that host name alone.
//
// Tickets live 60 seconds, are used once and are kept only as their SHA-256; the cookie names
// the user and its expiry under an HMAC of the server secret, bound to the host name's label,
// and is HttpOnly so that no script of the site can read it. Thread-safe.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "emulator/core/server.h"
#include "emulator/core/store.h"
#include "emulator/records/accounts.h"
#include "emulator/records/sites.h"

namespace quillo::emulator {

// The path on every site host that finishes a sign-in.
inline constexpr const char* kVisitorSignInPath = "/.quillo/signin";

// The user signed in on the site host `label` by the request's cookie, if any.
std::optional<User> visitorOf(Server& s, const httplib::Request& req, const std::string& label);

// True when `user` may open `site` under its access rule.
bool letsIn(Server& s, const Site& site, const User& user);

// The sign-in page for a visitor of the host `label` who asked for `path` (with its query).
std::string signInAddress(Server& s, const std::string& label, const std::string& path);

// Answers kVisitorSignInPath on the site host `label`: redeems the ticket, sets the cookie and
// sends the browser on to the page it asked for.
void finishVisitorSignIn(Server& s, const httplib::Request& req, httplib::Response& res,
                         const std::string& label);

// The sign-in page and its form on the bare address.
void registerVisitorSignIn(Server& s);
Error createVisitorSchema(Store& store);

}  // namespace quillo::emulator
