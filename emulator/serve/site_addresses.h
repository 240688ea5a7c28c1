// Where visitors find deployed sites: every site on a host name of its own on the emulator's one
// port, so that a site's root-relative links ("/css/site.css") stay on the site.
//
//   live deploy of a site:        http://<site>.localhost:PORT/
//   preview of one deploy:        http://<key>--<site>.localhost:PORT/
//   a site mounted in a shell:    http://<shell>.localhost:PORT/<prefix>/
//
// Browsers and curl take every name under "localhost" to the loopback address, so nothing needs
// configuring. A preview's key is the first 12 letters and digits of the deploy's ID: a host
// name's label holds at most 63 characters, which a whole ID beside a 40-character site name
// would pass. The API, the sign-in server and the web pages stay on the bare address
// (127.0.0.1:PORT or localhost:PORT). Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillo::emulator {

// The preview key of a deploy ID (lower-case letters and digits, at most 12).
std::string previewKey(std::string_view deployID);

// `base` is the emulator's bare address, "http://127.0.0.1:PORT".
std::string siteURL(std::string_view base, std::string_view site);
std::string previewURL(std::string_view base, std::string_view deployID, std::string_view site);
std::string mountURL(std::string_view base, std::string_view shell, std::string_view prefix);
// "http://<label>.localhost:PORT", no slash at the end.
std::string siteOrigin(std::string_view base, std::string_view label);

// What a Host header names.
struct SiteHost {
  std::string label;       // the host name's first label, lower-cased
  std::string site;        // the site's name
  std::string previewKey;  // set for a preview host
};

// The site host a request's Host header names; nothing for the bare address (and any other
// name). The site name is not checked against the site-name rule here.
std::optional<SiteHost> parseSiteHost(std::string_view host);

}  // namespace quillo::emulator
