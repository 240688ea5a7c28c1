// Which characters may be shown as they are when a text is quoted for a person: letters, marks,
// numbers, punctuation, symbols and the ASCII space. Control and format characters, surrogates,
// private-use and unassigned code points, and every space or separator other than U+0020 are not
// printable.
#pragma once

namespace quillo::base {

bool isPrint(char32_t cp);

}  // namespace quillo::base
