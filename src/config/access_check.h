// The checks a deploy runs on its access rule and sign-in identity before anything is uploaded:
// the rule's consistency and e-mail domains, the identity's lengths and colour, and the image
// files it names (inside the deployed folder, of the right kind, within the size limits).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/project_file.h"
#include "config/resolve.h"

namespace quillo::config {

// The resolved rule (access, emails, domains, requests) holds together: a policy value has a
// name of 1 to 60 bytes and comes without emails, domains or requests; another access is an
// access word, "emails" has at least one address or domain, domains go only with "emails" and
// are bare domain names, and expiryDays is not negative; without an access there are neither
// domains nor requests. The first failing rule gives the error.
Error checkRule(const settings& s);

// The identity, checked, with its image paths made full under `folder` (the deployed folder);
// nothing when there is no identity. The name may have up to 60 characters and the message up
// to 200 (counted as characters), the colour is "#" and six hexadecimal digits.
Result<std::optional<identityCfg>> checkIdentity(const settings& s,
                                                 const std::filesystem::path& folder);

// One kind of sign-in image: its label in messages, extensions (lower case, with the dot), the
// text naming the kinds, the size limit and its text.
struct imageKind {
  std::string_view label;
  std::vector<std::string_view> extensions;
  std::string_view kinds;
  int64_t limit;
  std::string_view limitText;
};
const imageKind& iconKind();
const imageKind& backgroundKind();

// The full path of an image inside `folder`: the path, cleaned, must stay inside the folder
// (also when symbolic links are followed), have one of the kind's extensions (any case), name an
// existing file and be no larger than the limit (a file exactly at the limit is fine).
Result<std::string> imagePath(const std::filesystem::path& folder, std::string_view path,
                              const imageKind& kind);
// imagePath with the icon's kind.
Result<std::string> iconPath(const std::filesystem::path& folder, std::string_view path);

}  // namespace quillo::config
