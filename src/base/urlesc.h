// Escaping for addresses and forms. Every name that goes into a request path is escaped as one
// path segment, so a "/" or "?" in it can never change which resource a request reaches; form
// bodies and query strings use the form encoding.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::base {

// `s` as one path segment: A-Z a-z 0-9 - . _ ~ and $ & + , : ; = @ are kept, every other byte
// (the "/" and the blank included) becomes %XX with upper-case hex digits. A segment that is
// exactly "." or ".." has its dots escaped too, so that it is never resolved as a dot segment.
std::string pathEscape(std::string_view s);

// `s` as a form or query value: A-Z a-z 0-9 - . _ ~ are kept, the blank becomes "+", every other
// byte %XX.
std::string queryEscape(std::string_view s);

// The pairs as "k=v" joined by "&", in key order, keys and values escaped with queryEscape.
std::string formEncode(const std::map<std::string, std::string>& values);

// `s` with every %XX replaced by its byte (and "+" by a blank when `plusIsSpace`); nullopt when a
// "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace);

// The pairs of a query string ("a=1&b=x+y"; no leading "?"), decoded as form values. A key
// without "=" has the empty value; when a key repeats, its first value wins; pieces that do not
// decode are skipped.
std::map<std::string, std::string> parseQuery(std::string_view query);

}  // namespace quillo::base
