/*
 * Compares two names with libunistring's case folding, after trying plain byte equality.
 */
#include "config/fold.h"

#include <unicase.h>

#include "base/utf8.h"

namespace quillo::config {

bool equalFold(std::string_view a, std::string_view b) {
  // Has to precede the UTF-8 check: it lets the invalid text "\xff" equal itself.
  if (a == b) return true;
  if (!base::validUTF8(a) || !base::validUTF8(b)) return false;
  int result = 1;
  // No language and no normalization form are passed, so composed and decomposed accents stay
  // different.
  if (u8_casecmp(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                 reinterpret_cast<const uint8_t*>(b.data()), b.size(), nullptr, nullptr,
                 &result) != 0) {
    return false;
  }
  return result == 0;
}

}  // namespace quillo::config
