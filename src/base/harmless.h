// Text that came from outside (the service, a token, an object store) made safe to print on a
// terminal. Such text is data: an escape sequence in it must not retitle the window or recolour
// the screen, and a carriage return, line feed or direction override must not let it overwrite
// or disguise the lines around it.
#pragma once

#include <string>
#include <string_view>

namespace quillo::base {

// `text` with every control character (C0, DEL, C1, including tab, carriage return and line
// feed), every invisible format or direction character (U+200B-U+200F, U+2028-U+202E,
// U+2060-U+2069, U+FEFF) and every invalid UTF-8 byte written as a visible escape: "\x1b",
// "\u202e". Everything else, non-ASCII letters included, stays as it is.
std::string harmless(std::string_view text);

}  // namespace quillo::base
