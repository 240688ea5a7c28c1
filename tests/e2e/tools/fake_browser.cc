// A stand-in for the user's browser in the sign-in tests, started by quillo through
// QUILLO_BROWSER with the confirmation address as its one argument. It behaves as a person
// would: it opens the address, follows redirects to the confirmation page, presses the confirm
// button (submits the page's form) and follows the redirects through the sign-in server to the
// loopback callback.
//
// FAKE_BROWSER_MODE picks a variation: "confirm" (the default); "wrong-state" (first calls the
// callback with a wrong and with a missing state, then confirms); "error" (calls the callback
// with an error); "record" (does nothing). FAKE_BROWSER_LOG names a file that receives one line
// per step: "<step> <status>", and "started <address>" first.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "base/urlesc.h"

namespace {

std::ofstream logFile;

void note(const std::string& line) {
  if (logFile.is_open()) {
    logFile << line << '\n';
    logFile.flush();
  }
}

struct Url {
  std::string host;
  int port = 80;
  std::string target;  // path and query
};

bool parseUrl(const std::string& url, Url& out) {
  const std::string scheme = "http://";
  if (!url.starts_with(scheme)) return false;
  size_t slash = url.find('/', scheme.size());
  std::string authority = url.substr(scheme.size(), slash - scheme.size());
  out.target = slash == std::string::npos ? "/" : url.substr(slash);
  size_t colon = authority.rfind(':');
  out.host = authority.substr(0, colon);
  out.port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
  return true;
}

std::map<std::string, std::string> queryOf(const std::string& url) {
  size_t q = url.find('?');
  return q == std::string::npos ? std::map<std::string, std::string>{}
                                : quillo::base::parseQuery(url.substr(q + 1));
}

struct Answer {
  int status = -1;
  std::string location;
  std::string body;
};

Answer request(const std::string& method, const std::string& url, const std::string& form = "") {
  Answer a;
  Url u;
  if (!parseUrl(url, u)) return a;
  httplib::Client c(u.host, u.port);
  c.set_url_encode(false);  // addresses are sent as given, as a browser does
  c.set_connection_timeout(5);
  c.set_read_timeout(10);
  auto res = method == "POST" ? c.Post(u.target.c_str(), form, "application/x-www-form-urlencoded")
                              : c.Get(u.target.c_str());
  if (!res) return a;
  a.status = res->status;
  a.location = res->get_header_value("Location");
  a.body = res->body;
  return a;
}

// Follows redirects from `url` as a browser does (a 303 turns into a GET).
Answer follow(std::string method, std::string url, std::string form, const std::string& step) {
  for (int hop = 0; hop < 10; ++hop) {
    Answer a = request(method, url, form);
    note(step + " " + std::to_string(a.status) + " " + url.substr(0, url.find('?')));
    if (a.status < 300 || a.status > 399 || a.location.empty()) return a;
    if (a.location.starts_with('/')) {
      Url u;
      parseUrl(url, u);
      a.location = "http://" + u.host + ":" + std::to_string(u.port) + a.location;
    }
    url = a.location;
    method = "GET";
    form.clear();
  }
  return {};
}

std::string unescapeHTML(std::string s) {
  const std::pair<const char*, const char*> refs[] = {{"&lt;", "<"},   {"&gt;", ">"},
                                                      {"&#34;", "\""}, {"&quot;", "\""},
                                                      {"&#39;", "'"},  {"&amp;", "&"}};
  for (const auto& [from, to] : refs) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
      s.replace(at, std::string(from).size(), to);
    }
  }
  return s;
}

// The value of the hidden field "u" of the confirmation page's form.
std::string hiddenU(const std::string& page) {
  const std::string marker = "name=\"u\" value=\"";
  size_t at = page.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  return unescapeHTML(page.substr(at, page.find('"', at) - at));
}

int confirm(const std::string& address) {
  Answer page = follow("GET", address, "", "open");
  if (page.status != 200) return 1;
  std::string u = hiddenU(page.body);
  if (u.empty()) {
    note("no-form");
    return 1;
  }
  std::string origin = address.substr(0, address.find('/', std::string("http://").size()));
  Answer done =
      follow("POST", origin + "/cli/authorize", quillo::base::formEncode({{"u", u}}), "confirm");
  note(std::string("final-page ") +
       (done.body.find("You're signed in.") != std::string::npos ? "signed-in" : "other"));
  return done.status == 200 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("FAKE_BROWSER_LOG"); path != nullptr && *path != '\0') {
    logFile.open(path, std::ios::app);
  }
  if (argc != 2) {
    note("bad-arguments " + std::to_string(argc - 1));
    return 2;
  }
  std::string address = argv[1];
  note("started " + address);
  std::string mode = std::getenv("FAKE_BROWSER_MODE") ? std::getenv("FAKE_BROWSER_MODE") : "";
  if (mode == "record") return 0;

  auto authQuery = queryOf(queryOf(address)["u"]);
  std::string redirect = authQuery["redirect_uri"], state = authQuery["state"];
  if (mode == "wrong-state") {
    Answer wrong = request(
        "GET", redirect + "?" + quillo::base::formEncode({{"code", "x"}, {"state", "wrong"}}));
    note("wrong-state " + std::to_string(wrong.status) +
         (wrong.body.find("wrong") == std::string::npos ? "" : " echoed"));
    Answer missing = request("GET", redirect + "?code=x");
    note("missing-state " + std::to_string(missing.status));
    Answer other = request("GET", redirect.substr(0, redirect.rfind('/')) + "/elsewhere?state=" +
                                      quillo::base::queryEscape(state) + "&code=x");
    note("other-path " + std::to_string(other.status));
  }
  if (mode == "error") {
    Answer err =
        request("GET", redirect + "?" +
                           quillo::base::formEncode({{"error", "access_denied"},
                                                     {"error_description", "<b>no</b> way"},
                                                     {"state", state}}));
    note("error-callback " + std::to_string(err.status) +
         (err.body.find("<b>") == std::string::npos ? "" : " echoed"));
    return 0;
  }
  return confirm(address);
}
