// The site-not-found refusal: the sentence a missing site is reported with, whichever operation
// found it missing.
#pragma once

#include <string_view>

#include "base/error.h"

namespace quillo::deploy {

// A copy of the refusal inside `err` worded as the site-not-found sentence; other errors as
// they are.
Error siteNotFound(const Error& err, std::string_view site);

}  // namespace quillo::deploy
