/*
 * Turns the lines of an ignore file into RE2 patterns and decides with them whether a path is left
 * out, and in which words. The rules go from the parser to the callers as a plain list whose order
 * matters, since the last match wins. The verdict and its wording walk the same steps (fixed
 * names, rules, defaults), so a change to one needs the same change in the other. No state is kept
 * between calls.
 */
#include "sitepack/ignore.h"

#include "base/files.h"
#include "base/strings.h"

namespace quillo::sitepack {

namespace {

// Appends `c` so that it matches itself literally.
void appendLiteral(std::string& out, char c) {
  // Unsigned, so that bytes from 0x80 up compare as such; they pass unescaped, which keeps UTF-8
  // sequences whole.
  unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
      u >= 0x80) {
    out += c;
  } else if (u == 0) {
    out += "\\x00";
  } else {
    out += '\\';
    out += c;
  }
}

// Splits a path into its "/"-separated components.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string_view baseName(std::string_view path) {
  if (path.empty()) return ".";
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Tested on every component before the rules, so "!.env*" cannot bring back "config/.env". The
// prefix also takes in ".envrc".
bool alwaysOut(std::string_view comp) {
  return comp == ".git" || comp.starts_with(".env") || comp == kIgnoreFile || comp == "quillo.json";
}

// The last rule taking part that matches the path, or null.
const rule* lastMatch(std::string_view path, bool isFolder, const std::vector<rule>& rules) {
  // Runs through to the end, because a later rule overrides an earlier one. The result points into
  // `rules` and lives no longer than that list.
  const rule* last = nullptr;
  for (const rule& r : rules) {
    if (r.dirOnly && !isFolder) continue;
    if (re2::RE2::FullMatch(re2::StringPiece(path.data(), path.size()), *r.re)) last = &r;
  }
  return last;
}

}  // namespace

std::vector<rule> parseIgnore(std::string_view text) {
  std::vector<rule> out;
  size_t start = 0;
  // `size() + 1` marks the end, so a text ending in a newline gives one more empty line, which is
  // skipped.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;

    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') continue;
    rule r;
    r.src = std::string(line);
    std::string_view pat = line;
    if (pat.front() == '!') {
      r.neg = true;
      pat.remove_prefix(1);
    }
    if (!pat.empty() && pat.back() == '/') {
      r.dirOnly = true;
      while (!pat.empty() && pat.back() == '/') pat.remove_suffix(1);
    }
    // Looked for after the trailing slashes are gone but before the leading one is: "build/" stays
    // unanchored, "/build" is anchored.
    bool anchored = pat.find('/') != std::string_view::npos;
    if (!pat.empty() && pat.front() == '/') pat.remove_prefix(1);
    if (pat.empty()) continue;

    std::string re = "^";
    if (!anchored) re += "(?:.*/)?";
    for (size_t i = 0; i < pat.size();) {
      std::string_view rest = pat.substr(i);
      if (rest.starts_with("**/")) {
        re += "(?:.*/)?";
        i += 3;
      } else if (rest == "/**") {
        re += "/.*";
        i += 3;
      } else if (rest.starts_with("**")) {
        re += ".*";
        i += 2;
      } else if (rest.front() == '*') {
        re += "[^/]*";
        i += 1;
      } else if (rest.front() == '?') {
        re += "[^/]";
        i += 1;
      } else {
        appendLiteral(re, rest.front());
        i += 1;
      }
    }
    re += "$";
    re2::RE2::Options opts;
    opts.set_log_errors(false);
    auto compiled = std::make_shared<re2::RE2>(re, opts);
    if (!compiled->ok()) continue;
    r.re = std::move(compiled);
    out.push_back(std::move(r));
  }
  return out;
}

bool ignored(std::string_view path, bool isFolder, const std::vector<rule>& rules) {
  for (std::string_view comp : components(path)) {
    if (alwaysOut(comp)) return true;
  }
  std::string_view base = baseName(path);
  bool out = (base.starts_with(".") && base != ".well-known") || base == "node_modules" ||
             base == "Thumbs.db";
  // A matching rule overrides the default either way; without one the default stands.
  if (const rule* r = lastMatch(path, isFolder, rules)) out = !r->neg;
  return out;
}

std::string reason(std::string_view path, bool isFolder, const std::vector<rule>& rules) {
  for (std::string_view comp : components(path)) {
    if (comp == ".git") return "dotfile";
    if (comp.starts_with(".env")) return "environment file";
    if (comp == kIgnoreFile || comp == "quillo.json") return "config file";
  }
  // A negated last match gives no words of its own, and the defaults below answer.
  if (const rule* r = lastMatch(path, isFolder, rules); r != nullptr && !r->neg) {
    return std::string(kIgnoreFile) + ": " + r->src;
  }
  std::string_view base = baseName(path);
  if (base == "node_modules") return "node_modules";
  if (base == "Thumbs.db") return "Thumbs.db";
  return "dotfile";
}

// Expects a bare name: the key names are compared at its start, so "id_rsa.pub" is caught but
// "keys/id_rsa" is not.
bool looksSecret(std::string_view name) {
  if (name.ends_with(".pem")) return true;
  for (std::string_view key : {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"}) {
    if (name.starts_with(key)) return true;
  }
  return false;
}

Result<std::vector<rule>> readIgnore(const std::string& folder) {
  auto text =
      base::readRegularFile(std::filesystem::path(folder) / kIgnoreFile, base::kMaxSettingsFile);
  if (!text) return fail(text.error());
  if (!*text) return std::vector<rule>();
  return parseIgnore(**text);
}

}  // namespace quillo::sitepack
