// The file-kind policy: hosted sites carry no installers, programs or disk images.
#pragma once

#include <string_view>

#include "base/error.h"

namespace quillo::sitepolicy {

// Refuses `path` when the extension of its last element (after trailing dots and blanks are cut,
// case ignored) is one of the refused ones, with
// "quillo doesn't host installers or programs: " and the path as given. Both "/" and "\" count
// as separators. A name whose only dot is its first character (".exe") has no extension.
Error CheckFile(std::string_view path);

}  // namespace quillo::sitepolicy
