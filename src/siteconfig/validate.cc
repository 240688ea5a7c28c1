/*
 * Checks one record of serving settings and stops at the first rule that fails. `Validate` walks
 * the record in a fixed order: encoded size, index names, trailing slash, not-found file,
 * redirects, headers, cache, with each list's length tested before its entries. Paths to match go
 * through `source`, redirect destinations through `target` and header names through `headerName`;
 * these know nothing of where the value sits, so `wrapAt` puts the field's position in front of
 * their errors. A default-constructed `Error` means success, and no state is kept between calls.
 */
#include "siteconfig/validate.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"

namespace quillo::siteconfig {
namespace {

using base::quote;

// An inner text of `"old" must start with /` at `redirects[0].from` becomes `redirects[0].from:
// "old" must start with /`; the inner error is handed on too.
Error wrapAt(const std::string& where, const Error& inner) {
  return Error::wrap(where + ": " + inner.text(), inner);
}

bool hasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // byte.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool plainFileName(std::string_view n) {
  // Dots are refused only as the whole name, so "a..b" passes here.
  return !n.empty() && n.find('/') == std::string_view::npos &&
         n.find('\\') == std::string_view::npos && n != "." && n != "..";
}

// An absolute https address with a non-empty host: "https:" in any case, "//", then a host
// that ends at "/", "?", "#" or the end, without user information's "@" making it empty.
bool httpsWithHost(std::string_view to) {
  auto colon = to.find(':');
  if (colon == std::string_view::npos) return false;
  if (base::toLower(std::string(to.substr(0, colon))) != "https") return false;
  std::string_view rest = to.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 address has colons of its own, so it is cut after "]" instead: "[::1]:8443"
  // gives "[::1]".
  if (!host.empty() && host.front() == '[') {
    host =
        host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return false;
  // Control characters are no part of an address (and would split the Location header).
  return std::none_of(to.begin(), to.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

Error source(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return Error::other(fmt::format("{} must start with /", quote(path)));
  }
  std::string_view stem = path;
  if (path.back() == '*') {
    if (path.size() < 2 || path[path.size() - 2] != '/') {
      return Error::other(fmt::format("{}: * is allowed only as a trailing /*", quote(path)));
    }
    stem = path.substr(0, path.size() - 1);
  }
  static constexpr std::string_view kPattern = "*?[](){}|\\^$+";
  bool bad = stem.find_first_of(kPattern) != std::string_view::npos ||
             path.find_first_of(std::string_view(" \r\n\0", 4)) != std::string_view::npos;
  if (bad) {
    return Error::other(
        fmt::format("{}: only an exact path or a prefix/* is allowed (no patterns)", quote(path)));
  }
  return Error();
}

Error target(std::string_view to) {
  // Has to come before the single-slash test, which "//host/x" would also meet although browsers
  // read it as an address on another host.
  if (to.starts_with("//")) return Error::other(fmt::format("{}: not a same-site path", quote(to)));
  if (to.starts_with("/")) {
    // Browsers treat a backslash like a slash, so "/\host" could leave the site just as "//host"
    // does.
    if (hasLineBreakOrNul(to) || to.find('\\') != std::string_view::npos) {
      return Error::other(fmt::format("{}: bad characters", quote(to)));
    }
    return Error();
  }
  if (httpsWithHost(to)) return Error();
  return Error::other(fmt::format("{} must be a same-site path or an https:// URL", quote(to)));
}

Error headerName(std::string_view name) {
  if (name.empty()) return Error::other("empty header name");
  // The lowered copy serves the comparisons; error texts quote the name as it was given.
  std::string low = base::toLower(std::string(name));
  bool ok = std::all_of(low.begin(), low.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!ok) {
    return Error::other(fmt::format("header {}: letters, digits and dashes only", quote(name)));
  }
  // Entries must be written in lower case, as they are compared with the lowered name.
  static constexpr std::array<std::string_view, 8> kReserved = {"set-cookie",
                                                                "strict-transport-security",
                                                                "x-content-type-options",
                                                                "content-length",
                                                                "content-encoding",
                                                                "location",
                                                                "etag",
                                                                "vary"};
  // The prefix includes its final dash, so "X-Quillo" alone is still allowed.
  if (std::find(kReserved.begin(), kReserved.end(), low) != kReserved.end() ||
      low.starts_with("x-quillo-")) {
    return Error::other(fmt::format("header {} cannot be set", quote(name)));
  }
  return Error();
}

Error Validate(const SiteSettings* s) {
  if (s == nullptr) return Error();
  size_t size = s->ByteSizeLong();
  if (size > kMaxEncodedBytes) {
    return Error::other(fmt::format("settings: {} bytes, the limit is {}", size, kMaxEncodedBytes));
  }
  // Counting before looping means an overlong list is reported as such, even if one of its entries
  // is bad too.
  if (s->index_size() > kMaxIndex) {
    return Error::other(fmt::format("index: at most {} files", kMaxIndex));
  }
  for (int i = 0; i < s->index_size(); ++i) {
    if (!plainFileName(s->index(i))) {
      return Error::other(
          fmt::format("index[{}]: {} must be a plain file name", i, quote(s->index(i))));
    }
  }
  int ts = s->trailing_slash();
  // A number outside the known values, such as 7, can arrive in the record, so the range is tested
  // here.
  if (ts < 0 || ts > 3) return Error::other(fmt::format("trailingSlash: unknown value {}", ts));
  const std::string& nf = s->not_found();
  // An empty value skips the rule. Two dots are refused anywhere in the text, so even "a..b.html"
  // fails, unlike in an index name.
  if (!nf.empty() && (nf.front() == '/' || nf.find("..") != std::string::npos ||
                      nf.find('\\') != std::string::npos)) {
    return Error::other(fmt::format(
        "notFound: {} must be a file path inside the site, without a leading slash", quote(nf)));
  }
  if (s->redirects_size() > kMaxRedirects) {
    return Error::other(fmt::format("redirects: at most {}", kMaxRedirects));
  }
  for (int j = 0; j < s->redirects_size(); ++j) {
    const auto& r = s->redirects(j);
    if (Error e = source(r.from()); !e.ok()) return wrapAt(fmt::format("redirects[{}].from", j), e);
    const std::string& to = r.to();
    if (r.status() == 200) {
      // A rewrite needs a file on this site, so "/app/" fails for its final slash and an https
      // address for its missing first one.
      if (!to.starts_with("/") || to.starts_with("//") || to.ends_with("/")) {
        return Error::other(fmt::format(
            "redirects[{}].to: {} must be a path to a file on this site for a rewrite (status 200)",
            j, quote(to)));
      }
    } else if (r.status() != 301 && r.status() != 302 && r.status() != 307 && r.status() != 308) {
      return Error::other(fmt::format(
          "redirects[{}].status: {} must be 200 (rewrite), 301, 302, 307 or 308", j, r.status()));
    }
    // Runs for rewrites as well, where it adds the ban on backslashes and line breaks.
    if (Error e = target(to); !e.ok()) return wrapAt(fmt::format("redirects[{}].to", j), e);
  }
  if (s->headers_size() > kMaxHeaderRules) {
    return Error::other(fmt::format("headers: at most {} rules", kMaxHeaderRules));
  }
  for (int k = 0; k < s->headers_size(); ++k) {
    const auto& h = s->headers(k);
    if (Error e = source(h.for_()); !e.ok()) return wrapAt(fmt::format("headers[{}].for", k), e);
    // A rule that sets nothing is an error, not a no-op.
    if (h.set_size() < 1 || h.set_size() > kMaxHeadersPerRule) {
      return Error::other(fmt::format("headers[{}].set: 1 to {} headers", k, kMaxHeadersPerRule));
    }
    // The map keeps no order of its own; names are checked in sorted order so that the first
    // failure reported is always the same one.
    std::vector<std::pair<std::string, std::string>> entries(h.set().begin(), h.set().end());
    // Map keys are distinct, so the names alone decide the order and the values never do.
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, value] : entries) {
      if (Error e = headerName(name); !e.ok()) return wrapAt(fmt::format("headers[{}].set", k), e);
      if (value.size() > kMaxHeaderValue || hasLineBreakOrNul(value)) {
        return Error::other(
            fmt::format("headers[{}].set[{}]: value over {} bytes or has a line break", k, name,
                        kMaxHeaderValue));
      }
    }
  }
  if (s->cache_size() > kMaxCacheRules) {
    return Error::other(fmt::format("cache: at most {} rules", kMaxCacheRules));
  }
  for (int l = 0; l < s->cache_size(); ++l) {
    const auto& c = s->cache(l);
    if (Error e = source(c.for_()); !e.ok()) return wrapAt(fmt::format("cache[{}].for", l), e);
    // Both ends are allowed: 0 and 31536000 pass, -1 and 31536001 fail.
    if (c.max_age() < 0 || c.max_age() > kMaxAgeLimit) {
      return Error::other(fmt::format("cache[{}].maxAge: {} must be 0 to {} seconds", l,
                                      c.max_age(), kMaxAgeLimit));
    }
  }
  return Error();
}

}  // namespace quillo::siteconfig
