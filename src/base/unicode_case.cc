/*
 * Lower-cases valid UTF-8 with libunistring, and falls back to toLower when the text is invalid or
 * the library call fails.
 */
#include "base/unicode_case.h"

#include <unicase.h>

#include <cstdlib>

#include "base/strings.h"
#include "base/utf8.h"

namespace quillo::base {

std::string lowerText(std::string_view s) {
  if (!validUTF8(s)) return toLower(s);
  size_t n = 0;
  // The null arguments mean no language-specific rules, no normalization and a result buffer that
  // the library allocates, hence the free below.
  uint8_t* low = u8_tolower(reinterpret_cast<const uint8_t*>(s.data()), s.size(), nullptr, nullptr,
                            nullptr, &n);
  if (low == nullptr) return toLower(s);
  std::string out(reinterpret_cast<const char*>(low), n);
  std::free(low);
  return out;
}

}  // namespace quillo::base
