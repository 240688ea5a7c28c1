// The web app's sign-in pages: the confirmation page that a browser sign-in passes through
// ("/cli/authorize": the code the terminal shows, the device's name, and a button that sends
// the browser on to the sign-in server), and the page where a person enters the code of a
// device sign-in ("/cli/device"). Every value shown is escaped.
#include <httplib.h>

#include "base/html.h"
#include "base/urlesc.h"
#include "emulator/core/server.h"
#include "emulator/routes/routes.h"
#include "emulator/signin/oidc_flows.h"

namespace quillo::emulator {
namespace {

void sendPage(httplib::Response& res, int status, const std::string& page) {
  res.status = status;
  res.set_content(page, "text/html; charset=utf-8");
}

// Absent and empty parameters both give "".
std::string param(const httplib::Request& req, const char* key) {
  FormFields q = queryFields(req);
  auto it = q.find(key);
  return it == q.end() ? "" : it->second;
}

// The browser is only ever sent on to this sign-in server's own authorization endpoint.
bool ownAuthorizeURL(Server& s, const std::string& u) {
  // The prefix includes the scheme, host and port and ends in "?", so another port, "localhost" or
  // the path ".../auth/device" does not match.
  std::string prefix = s.realm() + "/protocol/openid-connect/auth?";
  // The address ends up in a Location header, where a line break would start a new header.
  return u.starts_with(prefix) && u.find_first_of("\r\n") == std::string::npos;
}

void badLink(httplib::Response& res) {
  sendPage(res, 400,
           htmlPage("Sign-in link not valid",
                    "<h1>This sign-in link is not valid</h1><p>Run <code>quillo login</code> "
                    "again and use the address it prints.</p>"));
}

// Only shows what is about to happen; nothing is stored. The address travels on in a hidden field,
// and the button posts it to confirmed.
void confirmPage(Server& s, const httplib::Request& req, httplib::Response& res) {
  std::string u = param(req, "u");
  if (!ownAuthorizeURL(s, u)) return badLink(res);
  std::string code = param(req, "code"), device = param(req, "device");
  auto user = browserUser(s);
  // With no browser user the page still opens and shows "nobody"; authorize then refuses the
  // sign-in.
  std::string who = user ? user->email : "nobody";
  std::string body = "<h1>Confirm sign-in</h1>\n<p>A quillo command line on <b>" +
                     base::htmlEscape(device.empty() ? "an unnamed device" : device) +
                     "</b> asks to sign in as <b>" + base::htmlEscape(who) +
                     "</b>.</p>\n<p>Check that your terminal shows this code:</p>\n<p "
                     "class=\"code\" id=\"code\">" +
                     base::htmlEscape(code) +
                     "</p>\n<form method=\"post\" action=\"/cli/authorize\">"
                     "<input type=\"hidden\" name=\"u\" value=\"" +
                     base::htmlEscape(u) +
                     "\"><button type=\"submit\" id=\"confirm\">Confirm</button></form>\n"
                     "<p>If the codes differ, close this tab.</p>";
  sendPage(res, 200, htmlPage("Confirm sign-in", body));
}

void confirmed(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto form = base::parseQuery(req.body);
  std::string u = form.contains("u") ? form["u"] : "";
  // Checked again although confirmPage checked it, because the value comes back from the browser
  // and a request can be posted without opening that page.
  if (!ownAuthorizeURL(s, u)) return badLink(res);
  // 303 makes the browser follow with a GET, the method the authorization endpoint is registered
  // for. The code is issued there, not here.
  res.status = 303;
  res.set_header("Location", u);
}

// The code is escaped here, but note is inserted as it is, so callers must pass finished HTML or
// "".
std::string deviceForm(const std::string& code, const std::string& note) {
  return "<h1>Sign in a device</h1>\n" + note +
         "<form method=\"post\" action=\"/cli/device\"><p><label>Code shown on the device: "
         "<input name=\"user_code\" id=\"user_code\" autocomplete=\"off\" value=\"" +
         base::htmlEscape(code) +
         "\"></label></p><button type=\"submit\" id=\"confirm\">Confirm</button></form>";
}

// Fills in the code when the device's complete address carries one. Opening the page confirms
// nothing; that takes the POST.
void devicePage(Server&, const httplib::Request& req, httplib::Response& res) {
  sendPage(res, 200, htmlPage("Sign in a device", deviceForm(param(req, "user_code"), "")));
}

// Approves as the browser user. The device itself learns of it at its next poll, when
// deviceCodeGrant finds the row approved.
void deviceConfirm(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto form = base::parseQuery(req.body);
  std::string code = form.contains("user_code") ? form["user_code"] : "";
  auto user = browserUser(s);
  // Checked before the code is touched, so without a user the device sign-in stays pending and can
  // be confirmed later.
  if (!user) {
    return sendPage(res, 400,
                    htmlPage("Sign-in refused", "<h1>Sign-in refused</h1><p>No such user.</p>"));
  }
  // An unknown, lapsed or already answered code comes back as false. The form is shown again with
  // the text as it was typed, so that a typing mistake can be corrected.
  if (!confirmDevice(s, code, *user, false)) {
    return sendPage(res, 400,
                    htmlPage("Sign in a device",
                             deviceForm(code, "<p>That code is not valid or has expired.</p>")));
  }
  sendPage(res, 200,
           htmlPage("Device signed in", "<h1>Device signed in</h1><p>Signed in as <b>" +
                                            base::htmlEscape(user->email) +
                                            "</b>. You can return to your terminal.</p>"));
}

}  // namespace

// Each path serves its page on GET and takes that page's form on POST, so the paths here must
// match the form actions written in confirmPage and deviceForm. deviceAuthorization also hands out
// "/cli/device" as the address to visit.
void registerWebApp(Server& s) {
  s.get("/cli/authorize", [&s](const auto& req, auto& res) { confirmPage(s, req, res); });
  s.post("/cli/authorize", [&s](const auto& req, auto& res) { confirmed(s, req, res); });
  s.get("/cli/device", [&s](const auto& req, auto& res) { devicePage(s, req, res); });
  s.post("/cli/device", [&s](const auto& req, auto& res) { deviceConfirm(s, req, res); });
}

}  // namespace quillo::emulator
