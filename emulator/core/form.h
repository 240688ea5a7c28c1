// application/x-www-form-urlencoded bodies, as the sign-in server receives them.
#pragma once

#include <map>
#include <string>

namespace quillo::emulator {

// Decodes percent-escapes and "+" (a blank); a malformed escape stays as it is.
std::string formDecode(const std::string& text);
// The fields of a form body; a repeated field keeps its last value.
std::map<std::string, std::string> parseForm(const std::string& body);

}  // namespace quillo::emulator
