/*
 * Rewords a refusal as the missing-site sentence by changing the message of a copy, so its code
 * and support details stay as they were.
 */
#include "deploy/not_found.h"

#include <fmt/format.h>

#include "base/quote.h"

namespace quillo::deploy {

Error siteNotFound(const Error& err, std::string_view site) {
  const HttpError* h = err.findHTTP();
  if (h == nullptr) return err;
  HttpError copy = *h;
  copy.msg = fmt::format("The site {} wasn't found. Add --create to make it, or run `quillo init`.",
                         base::quote(site));
  return Error::http(std::move(copy));
}

}  // namespace quillo::deploy
