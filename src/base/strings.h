// Small text helpers shared across the program: comma lists, ASCII case folding, white-space
// trimming and joining. All of them work on bytes; only ASCII letters and ASCII white space are
// treated specially, so UTF-8 text passes through unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillo::base {

// True for the ASCII white-space bytes: space, \t, \n, \v, \f, \r.
bool isSpace(char c);

// `s` without leading and trailing ASCII white space.
std::string_view trimSpace(std::string_view s);

// `s` with ASCII letters A-Z turned into a-z; every other byte is kept.
std::string toLower(std::string_view s);

// A new list with every item passed through toLower.
std::vector<std::string> lower(const std::vector<std::string>& items);

// Cuts `s` at every ",", trims white space from each piece and drops empty pieces, keeping the
// order: " a, b,,c " gives {"a", "b", "c"}; "" and " , " give {}.
std::vector<std::string> splitList(std::string_view s);

// The items joined with `sep` between each two.
std::string join(const std::vector<std::string>& items, std::string_view sep);

bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);

}  // namespace quillo::base
