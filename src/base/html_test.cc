/*
 * Compares htmlEscape with exact expected text, so another spelling of a reference fails too.
 */
#include "base/html.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

TEST(HtmlEscape, EveryMarkupCharacterBecomesAReference) {
  struct Case {
    std::string in, out;
  };
  // Escaping is not idempotent: an input of &amp; must come out as &amp;amp;.
  const Case cases[] = {
      {"", ""},
      {"plain text, ünïcode", "plain text, ünïcode"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a=\"1\" & b='2'", "a=&#34;1&#34; &amp; b=&#39;2&#39;"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlEscape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quillo::base
