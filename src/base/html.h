// Escaping for text put into HTML pages and attribute values.
#pragma once

#include <string>
#include <string_view>

namespace quillo::base {

// `text` with & < > " and ' written as character references (&amp; &lt; &gt; &#34; &#39;), so
// that it can stand in element content and in attribute values quoted either way.
std::string htmlEscape(std::string_view text);

}  // namespace quillo::base
