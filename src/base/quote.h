// Quoting of names inside messages: the text in double quotes with backslash escapes, so that a
// name with blanks, quotes, control characters or broken bytes is shown unambiguously on one
// line. Printable characters (see printable.h), including non-ASCII letters and emoji, stay as
// they are.
#pragma once

#include <string>
#include <string_view>

namespace quillo::base {

// `s` in double quotes. Escapes: \" and \\; \a \b \f \n \r \t \v for those controls; \xNN for
// the other ASCII controls and DEL; \xNN for each byte that is not part of valid UTF-8; \uXXXX
// for other non-printable characters below U+10000 and \UXXXXXXXX above. Hex digits are lower
// case.
std::string quote(std::string_view s);

}  // namespace quillo::base
