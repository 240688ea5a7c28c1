/*
 * Refuses inline paths that must not be deployed, and cleans paths by their text alone. The check
 * uses the cleaner as a test, not a repair: a path that differs from its cleaned form is an error.
 * What passes is then judged component by component, and its last component also as a possible
 * secret.
 */
#include "sitepack/inline.h"

#include <vector>

#include "base/quote.h"
#include "sitepack/ignore.h"

namespace quillo::sitepack {

std::string cleanPath(std::string_view path) {
  bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With <=, an empty path or a trailing slash yields one last empty component, which is skipped.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view c = path.substr(start, slash - start);
    start = slash + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // For "a/../.." the first ".." removes a and the second is kept; for "/../a" it is dropped,
      // as nothing lies above the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(c);
      }
      continue;
    }
    parts.push_back(c);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

Error CheckInline(std::string_view path) {
  // Absolute paths, "." and "../x" need tests of their own because cleaning leaves them unchanged.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      cleanPath(path) != path || path == "." || path.starts_with("../")) {
    return Error::other("bad path " + base::quote(path) +
                        ": use a relative path with forward slashes, like css/site.css");
  }
  std::string_view last;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view c = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    bool never = c == ".git" || c.starts_with(".env") || c == kIgnoreFile || c == "quillo.json" ||
                 (c.starts_with(".") && c != ".well-known") || c == "node_modules" ||
                 c == "Thumbs.db";
    if (never) {
      return Error::other(std::string(path) + ": " + base::quote(c) +
                          " is never deployed (dotfiles, node_modules and config files stay out)");
    }
    last = c;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (looksSecret(last)) {
    return Error::other("refusing to deploy " + std::string(path) + ": it looks like a secret");
  }
  return {};
}

}  // namespace quillo::sitepack
