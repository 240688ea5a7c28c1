#include "base/bytes.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillo::base {
namespace {

TEST(FmtBytes, Table) {
  struct Case {
    int64_t n;
    std::string want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {-1, "-1 B"},
      {-5000000, "-5000000 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1075, "1 KB"},    // 1.0498 rounds down to 1.0, ".0" dropped
      {1076, "1.1 KB"},  // 1.0508
      {1126, "1.1 KB"},
      {1280, "1.2 KB"},  // 1.25: exact tie, to the even digit
      {1331, "1.3 KB"},  // 1.2998
      {1382, "1.3 KB"},  // 1.3496
      {1383, "1.4 KB"},  // 1.3506
      {1434, "1.4 KB"},  // 1.4004
      {1408, "1.4 KB"},  // 1.375 is not a tie at one decimal: rounds up
      {1433, "1.4 KB"},
      {1459, "1.4 KB"},                          // 1.4248
      {1484, "1.4 KB"},                          // 1.4492
      {1485, "1.5 KB"},                          // 1.4502
      {3 * 1024 + 512 + 256 / 4 + 0, "3.6 KB"},  // 3.5625
      {1024 * 1024 - 52, "1023.9 KB"},
      {1024 * 1024 - 51, "1024 KB"},  // 1023.95 and a bit: rounds to 1024.0
      {1048575, "1024 KB"},
      {1048576, "1 MB"},
      {1048576 + 1048576 / 4, "1.2 MB"},          // 1.25 tie, even
      {1048576 * 3 + 1048576 / 4 * 3, "3.8 MB"},  // 3.75 tie, even digit is 8
      {5400000, "5.1 MB"},
      {1073741823, "1024 MB"},
      {1073741824, "1 GB"},
      {1073741824LL * 5 / 2, "2.5 GB"},
      {1073741824LL * 1000, "1000 GB"},
      {std::numeric_limits<int64_t>::max(), "8589934592 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtBytes(c.n), c.want) << c.n;
}

}  // namespace
}  // namespace quillo::base
