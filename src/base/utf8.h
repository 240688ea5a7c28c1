// UTF-8 decoding and repair. Text that the program sends to the service must be valid UTF-8:
// a byte sequence is valid when it is the shortest encoding of a code point up to U+10FFFF that
// is not a surrogate (U+D800-U+DFFF). Anything else is an invalid sequence of one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo::base {

// One decoded character: the code point and the number of bytes it took. For an invalid
// sequence (and for an empty input) `valid` is false and `size` is 1 (0 for empty input).
struct Rune {
  char32_t cp = 0;
  size_t size = 0;
  bool valid = false;
};

// Decodes the first character of `s`.
Rune decodeRune(std::string_view s);

// Appends the UTF-8 encoding of `cp` (which must be a valid code point) to `out`.
void appendRune(std::string& out, char32_t cp);

// True when the whole of `s` is valid UTF-8.
bool validUTF8(std::string_view s);

// `s` with every invalid byte dropped; valid characters are kept in order.
std::string toValidUTF8(std::string_view s);

// The first `maxBytes` bytes of `s` when it is longer, then with every invalid byte dropped, so a
// character that the cut splits disappears whole. The result is never longer than `maxBytes`.
std::string cutUTF8(std::string_view s, size_t maxBytes);

}  // namespace quillo::base
