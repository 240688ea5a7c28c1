/*
 * Signs visitors in to sites that are not public, carrying the sign-in from the emulator's bare
 * address to the site's own host. A form post on the bare address stores a short-lived ticket and
 * redirects to the site's host with it. There finishVisitorSignIn uses up the ticket and sets a
 * signed cookie, because a cookie set on one host is not sent to another. On later requests
 * visitorOf turns that cookie back into a user, and letsIn decides whether the site admits them.
 */
#include "emulator/serve/visitors.h"

#include <cstdio>

#include "base/encoding.h"
#include "base/html.h"
#include "base/strings.h"
#include "base/urlesc.h"
#include "emulator/core/crypto.h"
#include "emulator/serve/site_addresses.h"
#include "emulator/signin/oidc_flows.h"

namespace quillo::emulator {

namespace {

constexpr const char* kCookie = "quillo_visitor";
// In seconds. A ticket only has to outlast one redirect.
constexpr int64_t kTicketTtl = 60;
// In seconds, 43200 in all. Used both for the signed expiry and for the browser's Max-Age, so the
// two agree.
constexpr int64_t kCookieTtl = 12 * 3600;

// The label is part of the signed text, so a cookie issued for one host does not verify on
// another. User and expiry are covered too, and changing either breaks the match.
std::string cookieMac(Server& s, const std::string& label, const std::string& userID,
                      const std::string& expires) {
  return base::hexLower(
      hmacSha256(s.secret(), "visitor\n" + label + "\n" + userID + "\n" + expires));
}

// A path on the same host to send the browser back to; "/" for anything else, so the sign-in
// can never send a visitor off to another address.
std::string returnPath(const std::string& path) {
  // Browsers read both "//x" and "/\x" as the start of another host, so these become "/" although
  // they begin with a slash.
  if (path.empty() || path[0] != '/' || base::hasPrefix(path, "//") ||
      base::hasPrefix(path, "/\\") || path.find_first_of("\r\n\t ") != std::string::npos) {
    return "/";
  }
  return path;
}

// The existing site a host label names, with the label itself when it checks out.
std::optional<Site> siteOfLabel(Server& s, const std::string& label) {
  auto host = parseSiteHost(label + ".localhost");
  // The comparison rejects labels that parsing would alter: "Notes" comes back as "notes" and
  // fails. A preview label passes with its key still on it, and the site is looked up by the part
  // after "--".
  if (!host || host->label != label || !validSiteName(host->site)) return std::nullopt;
  return siteByName(s.store(), host->site);
}

void sendPage(httplib::Response& res, int status, const std::string& page) {
  res.status = status;
  res.set_content(page, "text/html; charset=utf-8");
}

void notValid(httplib::Response& res) {
  sendPage(res, 400,
           htmlPage("Sign-in link not valid",
                    "<h1>This sign-in link is not valid</h1><p>It was used already or has "
                    "expired. Open the site's address again to sign in.</p>"));
}

void signInPage(Server& s, const httplib::Request& req, httplib::Response& res) {
  std::string label = req.get_param_value("host"), path = returnPath(req.get_param_value("path"));
  auto site = siteOfLabel(s, label);
  if (!site) return notValid(res);
  auto user = browserUser(s);
  // The page is still shown when there is no user; it is the post that refuses.
  std::string who = user ? user->email : "nobody";
  std::string body =
      "<h1>Sign in to open " + base::htmlEscape(site->name) + "</h1>\n<p>This site isn't public. " +
      "Sign in as <b id=\"who\">" + base::htmlEscape(who) +
      "</b> to open it.</p>\n<form method=\"post\" action=\"/sites/signin\">"
      "<input type=\"hidden\" name=\"host\" value=\"" +
      base::htmlEscape(label) + "\"><input type=\"hidden\" name=\"path\" value=\"" +
      base::htmlEscape(path) + "\"><button type=\"submit\" id=\"signin\">Sign in</button></form>";
  sendPage(res, 200, htmlPage("Sign in", body));
}

void signedIn(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto form = base::parseQuery(req.body);
  std::string label = formField(form, "host"), path = returnPath(formField(form, "path"));
  // Checked again because the hidden form fields come back from the browser and may differ from
  // what the page held.
  if (!siteOfLabel(s, label)) return notValid(res);
  auto user = browserUser(s);
  if (!user) {
    return sendPage(res, 400,
                    htmlPage("Sign-in refused", "<h1>Sign-in refused</h1><p>No such user.</p>"));
  }
  std::string ticket = newToken("qlo_vt_");
  // Only the ticket's hash is stored, while the ticket itself travels in the redirect. Values go
  // in by column order, so this must follow createVisitorSchema; the final 0 marks the ticket
  // unused.
  auto r = s.store().exec("INSERT INTO visitor_tickets VALUES (?1, ?2, ?3, ?4, 0)",
                          {base::sha256Hex(ticket), user->id, label, Server::now() + kTicketTtl});
  if (!r) {
    std::fprintf(stderr, "quillo-emulator: visitor sign-in: %s\n", r.error().text().c_str());
    return sendPage(res, 500, htmlPage("Sign-in failed", "<h1>Sign-in failed</h1>"));
  }
  // 303 makes the browser follow with a GET instead of repeating the post.
  res.status = 303;
  res.set_header("Location", siteOrigin(s.base(), label) + kVisitorSignInPath + "?ticket=" +
                                 base::queryEscape(ticket) + "&path=" + base::queryEscape(path));
}

}  // namespace

std::optional<User> visitorOf(Server& s, const httplib::Request& req, const std::string& label) {
  auto [from, to] = req.headers.equal_range("Cookie");
  // A request may carry several Cookie headers, and each may hold several pairs. A pair that fails
  // a check is passed over and the search goes on.
  for (auto it = from; it != to; ++it) {
    std::string_view all = it->second;
    size_t pos = 0;
    while (pos < all.size()) {
      size_t end = all.find(';', pos);
      if (end == std::string_view::npos) end = all.size();
      std::string_view pair = base::trimSpace(all.substr(pos, end - pos));
      pos = end + 1;
      std::string prefix = std::string(kCookie) + "=";
      if (!base::hasPrefix(pair, prefix)) continue;
      std::string value(pair.substr(prefix.size()));
      // The value is user, expiry and MAC joined by dots. Splitting at the first two dots relies
      // on the user ID holding none.
      size_t a = value.find('.'), b = value.find('.', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      std::string userID = value.substr(0, a), expires = value.substr(a + 1, b - a - 1);
      // Checked before the expiry is parsed, so the number below is one that was signed here.
      if (!equalConstantTime(cookieMac(s, label, userID, expires), value.substr(b + 1))) continue;
      int64_t until = 0;
      try {
        until = std::stoll(expires);
      } catch (...) {
        continue;
      }
      // Max-Age only guides the browser; this check is what ends the sign-in on the server.
      if (until <= Server::now()) continue;
      if (auto u = userByID(s.store(), userID)) return u;
    }
  }
  return std::nullopt;
}

// The tenant's owner and members get in under every access mode. An unknown mode admits nobody
// else.
bool letsIn(Server& s, const Site& site, const User& u) {
  if (u.personalTenant == site.tenantID || isMember(s.store(), site.tenantID, u.id)) return true;
  if (site.access.mode == "MODE_SIGNED_IN") return true;
  if (site.access.mode != "MODE_EMAILS") return false;
  std::string email = base::toLower(u.email);
  std::string domain = email.substr(email.find('@') + 1);
  for (const auto& e : site.access.emails) {
    if (base::toLower(e) == email) return true;
  }
  for (const auto& d : site.access.domains) {
    if (base::toLower(d) == domain) return true;
  }
  return false;
}

std::string signInAddress(Server& s, const std::string& label, const std::string& path) {
  return s.base() + "/sites/signin?host=" + base::queryEscape(label) +
         "&path=" + base::queryEscape(path);
}

void finishVisitorSignIn(Server& s, const httplib::Request& req, httplib::Response& res,
                         const std::string& label) {
  std::string ticket = req.get_param_value("ticket");
  std::string path = returnPath(req.get_param_value("path"));
  std::string userID;
  {
    // Looking up the ticket and marking it used share one transaction, so a ticket gives one
    // sign-in. The cookie is set only after the commit succeeds.
    Store::Tx tx(s.store());
    auto row = s.store().one(
        "SELECT user_id FROM visitor_tickets WHERE ticket_hash = ?1 AND host = ?2 AND used = 0 "
        "AND expires_at > ?3",
        {base::sha256Hex(ticket), label, Server::now()});
    if (!row) return notValid(res);
    auto used = s.store().exec("UPDATE visitor_tickets SET used = 1 WHERE ticket_hash = ?1",
                               {base::sha256Hex(ticket)});
    if (!used || !tx.commit().ok()) return notValid(res);
    userID = row->text(0);
  }
  std::string expires = std::to_string(Server::now() + kCookieTtl);
  res.status = 303;
  // With no Domain attribute the cookie stays on this exact host, matching the label in its MAC.
  res.set_header("Set-Cookie",
                 std::string(kCookie) + "=" + userID + "." + expires + "." +
                     cookieMac(s, label, userID, expires) +
                     "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(kCookieTtl));
  res.set_header("Location", path);
  res.set_header("Cache-Control", "no-store");
}

// Registers only the two bare-address routes. The last step is left to the caller of
// finishVisitorSignIn, which must supply the label of the host.
void registerVisitorSignIn(Server& s) {
  s.get("/sites/signin", [&s](const auto& req, auto& res) { signInPage(s, req, res); });
  s.post("/sites/signin", [&s](const auto& req, auto& res) { signedIn(s, req, res); });
}

Error createVisitorSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS visitor_tickets (
      ticket_hash TEXT PRIMARY KEY,
      user_id TEXT NOT NULL,
      host TEXT NOT NULL,
      expires_at INTEGER NOT NULL,
      used INTEGER NOT NULL DEFAULT 0);
  )sql");
}

}  // namespace quillo::emulator
