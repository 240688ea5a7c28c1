// The check of a file sent inline (by path and content, without a folder on disk): the same
// never-published and looks-like-a-secret rules as the folder scan, as errors instead of
// skipped files, and only plain relative paths. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quillo::sitepack {

// No error when `path` may be deployed.
Error CheckInline(std::string_view path);

// The lexically cleaned form of a "/"-separated path: "." and ".." components resolved, doubled
// and trailing slashes removed; "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace quillo::sitepack
