#include "sitepolicy/file_policy.h"

#include <string>

#include "base/strings.h"
#include "sitepolicy/lists.h"

namespace quillo::sitepolicy {

Error CheckFile(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  // The last element, as a path base name.
  std::string_view elem = p;
  if (elem.empty()) elem = ".";
  while (elem.size() > 1 && elem.back() == '/') elem.remove_suffix(1);
  if (const size_t slash = elem.rfind('/'); slash != std::string_view::npos && elem.size() > 1) {
    elem.remove_prefix(slash + 1);
  }
  while (!elem.empty() && (elem.back() == '.' || elem.back() == ' ')) elem.remove_suffix(1);

  const size_t dot = elem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  if (lists().extensions.contains(base::toLower(elem.substr(dot + 1)))) {
    return Error::other("quillo doesn't host installers or programs: " + std::string(path));
  }
  return {};
}

}  // namespace quillo::sitepolicy
