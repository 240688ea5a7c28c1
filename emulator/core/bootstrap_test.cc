/*
 * Checks parseFlags alone, without touching a data folder: accepted values, defaults, refusals and
 * help.
 */
#include "emulator/core/bootstrap.h"

#include <gtest/gtest.h>

namespace quillo::emulator {
namespace {

TEST(Flags, ReadsEveryFlagAndRefusesBadOnes) {
  bool help = false;
  // Covers both spellings, a separate value for --port and an "=" value for --data.
  auto cfg = parseFlags({"--port", "8080", "--data=/tmp/x", "--control", "--access-ttl", "60",
                         "--request-deadline", "2"},
                        help);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->port, 8080);
  EXPECT_EQ(cfg->dataDir, "/tmp/x");
  EXPECT_TRUE(cfg->control);
  EXPECT_EQ(cfg->accessTtl, 60);
  EXPECT_EQ(cfg->requestDeadline, 2);
  EXPECT_FALSE(help);

  auto defaults = parseFlags({}, help);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->port, 0);
  EXPECT_EQ(defaults->dataDir, ".quillo-emulator");
  EXPECT_FALSE(defaults->control) << "the control surface is never on by default";
  EXPECT_EQ(defaults->accessTtl, 3600);
  EXPECT_EQ(defaults->requestDeadline, 30);

  // Covers a missing value, numbers just outside their range, trailing text, an empty folder, an
  // unknown flag and a value given to a switch.
  const std::vector<std::string> bad[] = {
      {"--port"},       {"--port", "65536"},   {"--port", "-1"},
      {"--port", "8x"}, {"--access-ttl", "0"}, {"--data", ""},
      {"--verbose"},    {"--control=yes"},     {"--request-deadline", "0"},
  };
  for (const auto& args : bad) {
    auto r = parseFlags(args, help);
    EXPECT_FALSE(r) << args[0];
  }
  // parseFlags resets help on entry, so the true seen here comes from this call.
  ASSERT_TRUE(parseFlags({"--help"}, help));
  EXPECT_TRUE(help);
}

}  // namespace
}  // namespace quillo::emulator
