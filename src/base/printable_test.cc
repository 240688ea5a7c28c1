#include "base/printable.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

TEST(TerminalSafe, Table) {
  struct Case {
    std::string in;
    std::string oneLine;    // LineBreaks::escape
    std::string multiLine;  // LineBreaks::keep
  };
  const Case cases[] = {
      {"", "", ""},
      {"Site not found.", "Site not found.", "Site not found."},
      // An ESC sequence that would set the window title, and one that would paint.
      {"\x1b]0;owned\x07ok", R"(\x1b]0;owned\x07ok)", R"(\x1b]0;owned\x07ok)"},
      {"\x1b[32mDeployed\x1b[0m", R"(\x1b[32mDeployed\x1b[0m)", R"(\x1b[32mDeployed\x1b[0m)"},
      // A carriage return or backspaces that would let a refusal overwrite itself.
      {"Refused.\rDeployed!", R"(Refused.\rDeployed!)", R"(Refused.\rDeployed!)"},
      {"no\b\bok", R"(no\b\bok)", R"(no\b\bok)"},
      {"a\nb\tc", R"(a\nb\tc)", "a\nb\tc"},
      {std::string("nul\0x", 5), R"(nul\x00x)", R"(nul\x00x)"},
      {"\x0b\x0c\x7f", R"(\x0b\x0c\x7f)", R"(\x0b\x0c\x7f)"},
      // C1 controls, as characters and as lone bytes (CSI is 0x9b).
      {"\xc2\x9b"
       "31m",
       R"(\u009b31m)", R"(\u009b31m)"},
      {"\xc2\x85", R"(\u0085)", R"(\u0085)"},
      {"\x9b"
       "2J",
       R"(\x9b2J)", R"(\x9b2J)"},
      {"bad\xff\xc3", R"(bad\xff\xc3)", R"(bad\xff\xc3)"},
      // Characters that would disguise a text: a right-to-left override, zero widths.
      {"admin\xe2\x80\xae"
       "gpj.exe",
       R"(admin\u202egpj.exe)", R"(admin\u202egpj.exe)"},
      {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", R"(zero\u200bwidth\ufeff)", R"(zero\u200bwidth\ufeff)"},
      // What a terminal only shows stays as it is.
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x9a\x80", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x9a\x80",
       "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x9a\x80"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {R"(C:\dir "x")", R"(C:\dir "x")", R"(C:\dir "x")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(terminalSafe(c.in), c.oneLine);
    EXPECT_EQ(terminalSafe(c.in, LineBreaks::keep), c.multiLine);
  }
}

}  // namespace
}  // namespace quillo::base
