// The one byte-count format of the program, used in plans, the progress line and image sizes.
#pragma once

#include <cstdint>
#include <string>

namespace quillo::base {

// "N B" below 1024 (negative counts included); otherwise the count in KB, MB or GB (powers of
// 1024, the unit chosen by the largest that fits) with one decimal rounded to nearest, an exact
// tie going to the even digit, and a trailing ".0" dropped: 1536 gives "1.5 KB", 1048575 gives
// "1024 KB", 1048576 gives "1 MB".
std::string fmtBytes(int64_t n);

}  // namespace quillo::base
