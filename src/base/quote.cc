/*
 * Builds the quoted text in one pass, decoding one character at a time and choosing between a
 * short escape, the bytes as they are, and a hex escape whose width depends on the code point.
 */
#include "base/quote.h"

#include "base/printable.h"
#include "base/utf8.h"

namespace quillo::base {
namespace {

void appendHex(std::string& out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Highest digit first: 0x85 with 4 digits is shifted by 12, 8, 4 and 0 and gives 0085.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
      // Only one byte is dropped, so decoding starts afresh at the next: a cut e4 b8 becomes
      // \xe4\xb8.
      s.remove_prefix(1);
      continue;
    }
    std::string_view bytes = s.substr(0, r.size);
    s.remove_prefix(r.size);
    switch (r.cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrint(r.cp)) {
      out += bytes;
    } else if (r.cp < 0x20 || r.cp == 0x7F) {
      out += "\\x";
      appendHex(out, r.cp, 2);
    } else if (r.cp < 0x10000) {
      out += "\\u";
      appendHex(out, r.cp, 4);
    } else {
      out += "\\U";
      appendHex(out, r.cp, 8);
    }
  }
  out += '"';
  return out;
}

}  // namespace quillo::base
