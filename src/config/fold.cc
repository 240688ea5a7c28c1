#include "config/fold.h"

#include <unicase.h>

#include <cstdlib>

#include "base/strings.h"
#include "base/utf8.h"

namespace quillo::config {

bool equalFold(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!base::validUTF8(a) || !base::validUTF8(b)) return false;
  int result = 1;
  if (u8_casecmp(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                 reinterpret_cast<const uint8_t*>(b.data()), b.size(), nullptr, nullptr,
                 &result) != 0) {
    return false;
  }
  return result == 0;
}

std::string lowerText(std::string_view s) {
  if (!base::validUTF8(s)) return base::toLower(s);
  size_t n = 0;
  uint8_t* low = u8_tolower(reinterpret_cast<const uint8_t*>(s.data()), s.size(), nullptr, nullptr,
                            nullptr, &n);
  if (low == nullptr) return base::toLower(s);
  std::string out(reinterpret_cast<const char*>(low), n);
  std::free(low);
  return out;
}

}  // namespace quillo::config
