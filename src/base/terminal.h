// Terminal detection and the colour rule. Colour is used only on a terminal, without NO_COLOR
// and with TERM other than "dumb"; it is written as ESC "[" code "m" … ESC "[0m".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillo::base {

// True when the descriptor is a character device other than the null device. When the null
// device cannot be examined, any character device counts; when `fd` cannot be examined, false.
bool isTerminal(int fd);

// True when colour may be written to the descriptor: NO_COLOR unset or empty (`noColor` false),
// TERM not "dumb", and isTerminal(fd). A negative fd (a writer that is not one of the process's
// own streams) never gets colour.
bool useColor(int fd, bool noColor, std::string_view term);

namespace ansi {
inline constexpr std::string_view bold = "1";
inline constexpr std::string_view dim = "2";
inline constexpr std::string_view red = "31";
inline constexpr std::string_view green = "32";
inline constexpr std::string_view yellow = "33";
}  // namespace ansi

// The text enclosed in ESC "[" code "m" and ESC "[0m" when `on`, else the text unchanged.
std::string paint(bool on, std::string_view code, std::string_view text);

}  // namespace quillo::base
