// What may reach a person's terminal as it stands.
//
// isPrint says which characters a quoted name may show as they are: letters, marks, numbers,
// punctuation, symbols and the ASCII space. Control and format characters, surrogates,
// private-use and unassigned code points, and every space or separator other than U+0020 are not
// printable.
//
// terminalSafe makes text that came from outside (the service's sentences, names and codes, the
// claims of a token) into data a terminal only shows: without it an ESC sequence could retitle
// the window or repaint the screen, and a carriage return could overwrite a refusal with a fake
// success line.
#pragma once

#include <string>
#include <string_view>

namespace quillo::base {

bool isPrint(char32_t cp);

// Whether a text shown on a terminal may keep its tabs and line breaks.
enum class LineBreaks { keep, escape };

// `s` with every character that a terminal acts on instead of showing, or that hides what the
// text says, written out as a visible escape: \r, \n, \t, \b, \xNN for the other C0 controls
// and DEL, \uXXXX for the C1 controls (U+0080-U+009F) and for the invisible format and direction
// characters (U+200B-U+200F, U+2028-U+202E, U+2060-U+2069, U+FEFF), and \xNN for each byte that
// is not part of valid UTF-8 (a lone byte 0x9b is a control sequence to some terminals). With
// LineBreaks::keep, tab and newline stay as they are. Everything else, non-ASCII letters and
// backslashes included, is kept.
std::string terminalSafe(std::string_view s, LineBreaks breaks = LineBreaks::escape);

}  // namespace quillo::base
