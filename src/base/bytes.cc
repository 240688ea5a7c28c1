#include "base/bytes.h"

#include <fmt/format.h>

namespace quillo::base {

std::string fmtBytes(int64_t n) {
  int shift;
  const char* unit;
  if (n >= (int64_t{1} << 30)) {
    shift = 30, unit = "GB";
  } else if (n >= (int64_t{1} << 20)) {
    shift = 20, unit = "MB";
  } else if (n >= 1024) {
    shift = 10, unit = "KB";
  } else {
    return fmt::format("{} B", n);
  }
  // Exact arithmetic on n / 2^shift in tenths; n is positive here.
  const uint64_t u = static_cast<uint64_t>(n);
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  const uint64_t fracTimes10 = (u & mask) * 10;
  uint64_t tenths = (u >> shift) * 10 + (fracTimes10 >> shift);
  const uint64_t rest = fracTimes10 & mask;  // what is left below one tenth
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && tenths % 2 == 1)) ++tenths;
  if (tenths % 10 == 0) return fmt::format("{} {}", tenths / 10, unit);
  return fmt::format("{}.{} {}", tenths / 10, tenths % 10, unit);
}

}  // namespace quillo::base
