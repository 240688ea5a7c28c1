/*
 * Checks how the request limit is read from text, using records filled by hand, so the variables
 * of the test process play no part.
 */
#include "cli/environment.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillo::cli {
namespace {

using namespace std::chrono_literals;

TEST(RequestTimeout, DurationsAndRefusals) {
  // The fixed tail of the refusal; the quoted value goes before it, so the whole message is
  // compared.
  const std::string hint = ": give a duration above zero, such as 90s, 10m or 1h30m (unset: 30m)";
  struct Case {
    std::string value;
    std::chrono::milliseconds want;  // 0: refused
  } cases[] = {
      {"", 30min},  // unset
      {"90s", 90s},  {"1h30m", 90min}, {"1.5s", 1500ms}, {"250ms", 250ms},
      {"1us", 1ms},  // rounded up: libcurl takes 0 for no limit
      {"0", 0ms},    {"0s", 0ms},      {"-5s", 0ms},     {"90", 0ms},  // no unit
      {"soon", 0ms}, {"10 s", 0ms},
  };
  for (const auto& c : cases) {
    environment e;
    e.httpTimeout = c.value;
    auto got = e.requestTimeout();
    // Zero can stand for refusal because no accepted value gives it: even "1us" becomes 1ms.
    if (c.want == 0ms) {
      ASSERT_FALSE(got) << c.value;
      EXPECT_EQ(got.error().text(), "QUILLO_HTTP_TIMEOUT is \"" + c.value + "\"" + hint);
    } else {
      ASSERT_TRUE(got) << c.value << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.value;
    }
  }
}

}  // namespace
}  // namespace quillo::cli
