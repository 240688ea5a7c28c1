// The rules that decide what of a folder is never published: the names that are always left out,
// the default for dotfiles, "node_modules" and "Thumbs.db", and the lines of the folder's
// ".quilloignore". A rule line works like a line of a git ignore file, reduced: "*" and "?" stay
// within one path component, "**" crosses them, a leading "!" brings a path back, a trailing "/"
// limits the rule to folders, a "/" anywhere anchors it at the root, and every other byte is
// literal (no character classes, no escapes).
//
// All functions are pure and thread-safe; a compiled rule list may be shared between threads.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quillo::sitepack {

// The name of the ignore file in the root of a deployed folder.
inline constexpr const char* kIgnoreFile = ".quilloignore";

struct rule {
  std::shared_ptr<const re2::RE2> re;  // the compiled pattern, anchored at both ends
  std::string src;                     // the line as written, trailing white space cut
  bool neg = false;                    // the line began with "!"
  bool dirOnly = false;                // the line ended with "/"
};

// Compiles the lines of an ignore file, in order. Blank lines, comment lines ("#...") and lines
// whose pattern does not compile yield no rule.
std::vector<rule> parseIgnore(std::string_view text);

// Whether the relative "/"-separated path (no trailing "/") is left out.
bool ignored(std::string_view path, bool isFolder, const std::vector<rule>& rules);

// The words shown for a left-out path: "dotfile", "environment file", "config file",
// ".quilloignore: <rule line>", "node_modules" or "Thumbs.db".
std::string reason(std::string_view path, bool isFolder, const std::vector<rule>& rules);

// Whether a file of this name looks like a secret key and is refused: "*.pem", and the private
// (and public) key files of SSH by their usual names, "id_rsa*", "id_dsa*", "id_ecdsa*" and
// "id_ed25519*" (the "_sk" kinds among them). Case matters.
bool looksSecret(std::string_view name);

// The rules of the ignore file in the root of `folder`; none when there is no such file. One that
// is there but is not a regular file, is over base::kMaxSettingsFile or cannot be read fails,
// naming it: the paths it lists must not be published by mistake.
Result<std::vector<rule>> readIgnore(const std::string& folder);

}  // namespace quillo::sitepack
