#include "base/harmless.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

TEST(Harmless, ControlAndDirectionCharactersBecomeVisibleEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Site \"launch\" not found.", "Site \"launch\" not found."},
      {"Größe über 5 €, 日本", "Größe über 5 €, 日本"},
      // A title-setting sequence, and a refusal that would overwrite itself with a fake success.
      {"\x1b]0;owned\x07nope", "\\x1b]0;owned\\x07nope"},
      {"denied\r\x1b[2K\x1b[32mDeployed!\x1b[0m", "denied\\x0d\\x1b[2K\\x1b[32mDeployed!\\x1b[0m"},
      {"a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // the one-byte CSI of C1
      {"admin\xe2\x80\xae"
       "gpj.exe",
       "admin\\u202egpj.exe"},  // right-to-left override
      {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", "zero\\u200bwidth\\ufeff"},
      {"bad \xff\xc3", "bad \\xff\\xc3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(harmless(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace quillo::base
