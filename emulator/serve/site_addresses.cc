/*
 * Builds the addresses of deployed sites and reads a site back out of a Host header. The URL
 * builders all go through siteOrigin, which takes just the port from the base address, and
 * parseSiteHost undoes the label they write. Both directions must agree on the suffix and on "--"
 * between key and site.
 */
#include "emulator/serve/site_addresses.h"

#include "base/strings.h"

namespace quillo::emulator {

namespace {

constexpr std::string_view kSuffix = ".localhost";
constexpr size_t kKeyLength = 12;

// ":PORT" of "http://127.0.0.1:PORT", or "" when the base has no port.
std::string_view portOf(std::string_view base) {
  size_t scheme = base.find("://");
  size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  // Searching starts after "://", so the scheme's own colon is not taken for the port's.
  size_t colon = base.find(':', hostStart);
  return colon == std::string_view::npos ? std::string_view() : base.substr(colon);
}

}  // namespace

std::string previewKey(std::string_view deployID) {
  std::string key;
  for (char c : base::toLower(deployID)) {
    if (key.size() == kKeyLength) break;
    // Skipped characters do not count towards the length: "0F8FDC3E-7b5a-4f3e" gives
    // "0f8fdc3e7b5a".
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
  }
  return key;
}

std::string siteOrigin(std::string_view base, std::string_view label) {
  return "http://" + std::string(label) + std::string(kSuffix) + std::string(portOf(base));
}

std::string siteURL(std::string_view base, std::string_view site) {
  return siteOrigin(base, site) + "/";
}

std::string previewURL(std::string_view base, std::string_view deployID, std::string_view site) {
  return siteOrigin(base, previewKey(deployID) + "--" + std::string(site)) + "/";
}

std::string mountURL(std::string_view base, std::string_view shell, std::string_view prefix) {
  return siteOrigin(base, shell) + "/" + std::string(prefix) + "/";
}

std::optional<SiteHost> parseSiteHost(std::string_view host) {
  std::string name = base::toLower(host);
  // Without the port; an IPv6 literal ("[::1]:PORT") is the bare address.
  if (!name.empty() && name[0] == '[') return std::nullopt;
  if (size_t colon = name.rfind(':'); colon != std::string::npos) name.resize(colon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (!base::hasSuffix(name, kSuffix)) return std::nullopt;
  std::string label = name.substr(0, name.size() - kSuffix.size());
  // One label only: "a.b.localhost" names no site.
  if (label.empty() || label.find('.') != std::string::npos) return std::nullopt;
  SiteHost h;
  h.label = label;
  // A key holds no hyphen, so the first "--" ends it: "k1--a--b" gives key "k1" and site "a--b".
  size_t sep = label.find("--");
  if (sep == std::string::npos) {
    h.site = label;
    return h;
  }
  h.previewKey = label.substr(0, sep);
  h.site = label.substr(sep + 2);
  if (h.previewKey.empty() || h.site.empty()) return std::nullopt;
  return h;
}

}  // namespace quillo::emulator
