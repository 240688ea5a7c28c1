/*
 * Decodes, encodes and repairs UTF-8. Checking and repair both walk the text by the size that
 * decodeRune reports, so they agree on what is valid. That size is at least 1 for non-empty input,
 * which is what makes their loops end.
 */
#include "base/utf8.h"

namespace quillo::base {

Rune decodeRune(std::string_view s) {
  if (s.empty()) return {};
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1, true};
  // A failure consumes one byte whatever the lead promised, so the bytes after it are looked at
  // again: C3 followed by "(" loses only C3.
  const Rune bad{0xFFFD, 1, false};
  size_t n;
  char32_t cp;
  char32_t min;
  // The lead byte sets the length, the first payload bits and the smallest code point allowed at
  // that length. E4 B8 AD starts as 4, becomes 138 and then 4E2D (hex), which is above the minimum
  // of 800.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return bad;  // a continuation byte, an overlong two-byte lead (C0, C1) or F5-FF
  }
  if (s.size() < n) return bad;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms show up only in the finished value: E0 80 AF gives 2F, below 800. F4 90 80 80
  // gives 110000, above the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, n, true};
}

void appendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool validUTF8(std::string_view s) {
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

std::string toValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (r.valid) out.append(s.substr(0, r.size));
    s.remove_prefix(r.size);
  }
  return out;
}

std::string cutUTF8(std::string_view s, size_t maxBytes) {
  // The cut comes before the repair, so dropped bytes make no room for later text: "a", FF, "b"
  // cut to 2 gives "a".
  if (s.size() > maxBytes) s = s.substr(0, maxBytes);
  return toValidUTF8(s);
}

}  // namespace quillo::base
