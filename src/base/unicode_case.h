// Lower-casing with the Unicode tables, for names that the program and the service compare
// lower-cased (domain names).
#pragma once

#include <string>
#include <string_view>

namespace quillo::base {

// `s` lower-cased letter by letter ("BÜCHER.de" gives "bücher.de"). Text that is not valid
// UTF-8 gets only its ASCII letters lower-cased.
std::string lowerText(std::string_view s);

}  // namespace quillo::base
