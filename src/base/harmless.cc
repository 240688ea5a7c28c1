/*
 * Copies text rune by rune, turning invalid bytes and the runes shownAsEscape picks into printable
 * escapes.
 */
#include "base/harmless.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace quillo::base {
namespace {

bool shownAsEscape(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

}  // namespace

std::string harmless(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Rune r = decodeRune(text);
    if (!r.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
    } else if (!shownAsEscape(r.cp)) {
      out.append(text.substr(0, r.size));
    } else if (r.cp < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.cp));
    } else {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.cp));
    }
    // The size must be at least one even for an invalid byte, or the loop would never end.
    text.remove_prefix(r.size);
  }
  return out;
}

}  // namespace quillo::base
