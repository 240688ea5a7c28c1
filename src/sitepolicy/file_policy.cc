#include "sitepolicy/file_policy.h"

#include <string>

#include "base/strings.h"
#include "sitepolicy/lists.h"

namespace quillo::sitepolicy {

Error CheckFile(std::string_view path) {
  // The last element, as a path base name, with "\\" taken as "/". Read in place: every file of a
  // deploy passes here.
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  std::string_view elem = path;
  if (elem.empty()) elem = ".";
  while (elem.size() > 1 && separator(elem.back())) elem.remove_suffix(1);
  if (const size_t slash = elem.find_last_of("/\\");
      slash != std::string_view::npos && elem.size() > 1) {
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
