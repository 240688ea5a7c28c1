/*
 * Escapes text for URL paths and forms and reads it back, working on bytes, so a two-byte UTF-8
 * letter becomes two %XX groups. The path and query escapers share one set of kept characters and
 * one hex writer, and differ in some punctuation and in how a blank is written. Parsing splits a
 * query at its raw separators before it decodes the pieces, so an escaped "&" or "=" stays inside
 * its key or value.
 */
#include "base/urlesc.h"

namespace quillo::base {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The byte has to be unsigned: a negative char would shift to a negative index into kHex.
void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string pathEscape(std::string_view s) {
  // "." and ".." are dot segments: the HTTP client resolves them, so the request would go to
  // this path's parent. Escaped, they stay one segment of their own.
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || std::string_view("$&+,:;=@").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string formEncode(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    // Each pair writes at least its "=", so the text is empty only before the first pair, even
    // when that key is empty.
    if (!out.empty()) out += '&';
    out += queryEscape(k);
    out += '=';
    out += queryEscape(v);
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Guards the two reads below: for "ab%4" the "%" is at 2 and 4 - 2 leaves 2 bytes, one too
      // few.
      if (s.size() - i < 3) return std::nullopt;
      const int hi = hexValue(s[i + 1]);
      const int lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // Moves past the piece before any "continue", so a skipped piece can't stall the loop.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first "=" splits: "e=a=b" gives the value "a=b". With none, the whole piece is the
    // key.
    const size_t eq = piece.find('=');
    auto key = percentDecode(piece.substr(0, eq), true);
    auto value = percentDecode(eq == std::string_view::npos ? "" : piece.substr(eq + 1), true);
    if (!key || !value) continue;
    out.try_emplace(std::move(*key), std::move(*value));
  }
  return out;
}

}  // namespace quillo::base
