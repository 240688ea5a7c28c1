/*
 * Splits a form body into fields at "&" and each field at its first "=", and only then decodes the
 * key and the value. In the other order an escaped %26 or %3D inside a value would be taken for a
 * separator.
 */
#include "emulator/core/form.h"

namespace quillo::emulator {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string formDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      // For "%41" the digits give 4 * 16 + 1 = 65, the letter A.
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  // A trailing "&" leaves pos equal to the size, which yields one empty pair that is skipped.
  while (pos <= body.size()) {
    size_t end = body.find('&', pos);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(pos, end - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      if (eq == std::string::npos) {
        out[formDecode(pair)] = "";
      } else {
        out[formDecode(pair.substr(0, eq))] = formDecode(pair.substr(eq + 1));
      }
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace quillo::emulator
