/*
 * Judges a deploy's resolved settings and answers with the first problem found, worded for the
 * person deploying. checkRule splits on the access text (a policy value, an access word or
 * nothing) and holds the other fields to the rules of that branch. checkIdentity looks at the
 * texts first and then sends both image paths through imagePath, which goes from the spelling of a
 * path to the file on disk. The settings passed in are never changed, and the disk is only read.
 */
#include "config/access_check.h"

#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "config/checks.h"

namespace quillo::config {
namespace {

namespace fs = std::filesystem;

// Plain ranges instead of std::isalnum keep the locale out of it; a byte outside ASCII is refused.
bool lowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ^([a-z0-9]([a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}$
bool bareDomain(std::string_view d) {
  // The last dot splits off the top label, which takes letters only, and the loop below walks the
  // labels before it. For "mail.eu.acme-corp.co" the top is "co" and the labels are "mail", "eu"
  // and "acme-corp".
  size_t dot = d.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view top = d.substr(dot + 1);
  if (top.size() < 2) return false;
  for (char c : top) {
    if (c < 'a' || c > 'z') return false;
  }
  std::string_view rest = d.substr(0, dot);
  while (true) {
    size_t next = rest.find('.');
    std::string_view label = rest.substr(0, next);
    // The empty test has to come first, because front() and back() are undefined on an empty view.
    // It also refuses ".com" and "a..com".
    if (label.empty() || !lowerAlnum(label.front()) || !lowerAlnum(label.back())) return false;
    for (char c : label) {
      if (!lowerAlnum(c) && c != '-') return false;
    }
    if (next == std::string_view::npos) return true;
    rest = rest.substr(next + 1);
  }
}

// ^#[0-9a-fA-F]{6}$
bool hexColor(std::string_view c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (char ch : c.substr(1)) {
    // std::isxdigit is undefined for negative values, which a plain char can hold for bytes from
    // 0x80 up, hence the cast.
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

size_t countChars(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    // The loop ends only because each decoded character takes at least one byte off the front. A
    // text of 60 three-byte characters counts as 60, not 180.
    s.remove_prefix(base::decodeRune(s).size);
    ++n;
  }
  return n;
}

// Takes a finished message, not a format string; callers with placeholders run fmt::format first.
Error errorf(std::string text) {
  return Error::other(std::move(text));
}

// True when `inner` is `outer` or lies below it; both must be absolute and normal.
bool within(const fs::path& outer, const fs::path& inner) {
  // Comparing whole path elements keeps "/a/site2" from counting as inside "/a/site", which a
  // comparison of text prefixes would allow.
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

Error checkRule(const settings& s) {
  // isPolicy is true even when the name is empty, so "policy: " gets the message about the missing
  // name here instead of reaching accessMode as an unknown word.
  if (auto [name, isPolicy] = policyName(s.access); isPolicy) {
    if (name.empty() || name.size() > 60) {
      return errorf(
          "access \"policy:<name>\" needs the name of an access policy (see quillo access policy "
          "ls)");
    }
    if (s.requests) {
      return errorf("\"requests\" belong to the policy \"" + name +
                    "\": change them on the policy, not in quillo.json");
    }
    if (!s.emails.empty() || !s.domains.empty()) {
      return errorf("the policy \"" + name +
                    "\" already says who can open the site: remove \"emails\" and \"domains\", or "
                    "use a rule of its own");
    }
    return {};
  }
  if (!s.access.empty()) {
    auto mode = accessMode(s.access);
    if (!mode) return mode.error();
    if (*mode == "MODE_EMAILS" && s.emails.empty() && s.domains.empty()) {
      return errorf("--access emails needs at least one --email");
    }
    if (!s.domains.empty() && *mode != "MODE_EMAILS") {
      return errorf("\"domains\" only work with access \"emails\"");
    }
    for (const auto& d : s.domains) {
      // Lower-cased for the check only: "Acme.COM" passes and stays in the settings as typed.
      if (!bareDomain(base::toLower(d))) {
        return errorf("bad domain " + base::quote(d) +
                      ": write it like example.com (no @, no subdomain wildcards)");
      }
    }
    if (s.requests && s.requests->ExpiryDays < 0) {
      return errorf("requests.expiryDays can't be negative (0 means an approval never ends)");
    }
    return {};
  }
  // Emails are left out of this test on purpose of the rule: a list of addresses without an access
  // is accepted.
  if (!s.domains.empty() || s.requests) {
    return errorf(
        "\"requests\" and \"domains\" go with a rule: add \"access\" (emails, signed_in, org or "
        "public), or \"policy:<name>\"");
  }
  return {};
}

const imageKind& iconKind() {
  // The limit is 64 * 1024 bytes. Its text is not derived from the number, so the two must be
  // changed together.
  static const imageKind k{"identity.icon",
                           {".png", ".svg", ".webp", ".ico"},
                           "a png, svg, webp or ico image",
                           65536,
                           "64 KB"};
  return k;
}

const imageKind& backgroundKind() {
  // 512 * 1024 bytes, again with a separate text to keep in step. The object is built on the first
  // call and lives until the program ends, so callers may hold on to the reference.
  static const imageKind k{"identity.background",
                           {".png", ".jpg", ".jpeg", ".webp"},
                           "a png, jpeg or webp image",
                           524288,
                           "512 KB"};
  return k;
}

Result<std::string> imagePath(const fs::path& folder, std::string_view path,
                              const imageKind& kind) {
  const std::string label(kind.label);
  // This works on the text alone, without the disk. It moves any leftover ".." to the front:
  // "img/../../secret.png" becomes "../secret.png", so looking at the start is enough below.
  fs::path clean = fs::path(path).lexically_normal();
  const std::string cs = clean.string();
  const Error outside =
      errorf(fmt::format("{} {}: use a path inside the folder you deploy, like img/logo.png", label,
                         base::quote(path)));
  // The slash in "../" matters: a file called "..logo.png" is a normal name inside the folder.
  if (clean.is_absolute() || cs == ".." || base::hasPrefix(cs, "../")) return fail(outside);

  std::string name = clean.filename().string();
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base::toLower(name.substr(dot));
  bool known = false;
  for (auto e : kind.extensions) known = known || (!ext.empty() && ext == e);
  if (!known)
    return fail(errorf(fmt::format("{} {}: use {}", label, base::quote(path), kind.kinds)));

  fs::path full = folder / clean;
  std::error_code ec;
  // With the error code this doesn't throw; a missing file and a directory both end in the same
  // message.
  if (!fs::is_regular_file(full, ec)) {
    // The folder is named cleaned: "site/" and "./site" both read "site".
    std::string shown = folder.lexically_normal().string();
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    if (shown.empty()) shown = ".";
    return fail(errorf(fmt::format("{} {}: no such file in {}", label, base::quote(path), shown)));
  }
  // A symbolic link must not lead out of the folder: the image is published with the site.
  fs::path realFolder = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  // Both sides are resolved, so a deployed folder that is itself reached through a link still
  // matches its own files.
  fs::path realFile = fs::weakly_canonical(fs::absolute(full, ec), ec);
  if (ec || !within(realFolder, realFile)) return fail(outside);

  auto size = fs::file_size(full, ec);
  if (ec) {
    return fail(errorf(fmt::format("{} {}: {}", label, base::quote(path), ec.message())));
  }
  if (static_cast<int64_t>(size) > kind.limit) {
    return fail(errorf(fmt::format("{} {} is {}: use an image up to {}", label, base::quote(path),
                                   base::fmtBytes(static_cast<int64_t>(size)), kind.limitText)));
  }
  // The joined path is returned, not the resolved one, so it still begins with the folder as the
  // caller gave it.
  return full.string();
}

Result<std::string> iconPath(const fs::path& folder, std::string_view path) {
  return imagePath(folder, path, iconKind());
}

Result<std::optional<identityCfg>> checkIdentity(const settings& s, const fs::path& folder) {
  if (!s.identity) return std::optional<identityCfg>();
  const identityCfg& id = *s.identity;
  if (countChars(id.Name) > 60) return fail(errorf("identity.name is up to 60 characters"));
  if (countChars(id.Message) > 200) return fail(errorf("identity.message is up to 200 characters"));
  if (!id.Color.empty() && !hexColor(id.Color)) {
    return fail(errorf("identity.color " + base::quote(id.Color) + ": write it like #0a7a5c"));
  }
  // The full paths go into a copy; an image path that is empty stays empty and is not looked up.
  identityCfg out = id;
  if (!id.Icon.empty()) {
    auto p = iconPath(folder, id.Icon);
    if (!p) return fail(p.error());
    out.Icon = *p;
  }
  if (!id.Background.empty()) {
    auto p = imagePath(folder, id.Background, backgroundKind());
    if (!p) return fail(p.error());
    out.Background = *p;
  }
  return std::optional<identityCfg>(std::move(out));
}

}  // namespace quillo::config
