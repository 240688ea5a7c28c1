// The emulator's own secrets and identifiers: HMAC-SHA256 signatures, UUIDs, opaque tokens and
// the comparison of secrets. Encodings, SHA-256 and random bytes come from base/encoding.h. All
// functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quillo::emulator {

// Raw 32-byte HMAC-SHA256 of `data` under `key`.
std::string hmacSha256(std::string_view key, std::string_view data);

// A random version-4 UUID in its lower-case text form.
std::string newUUID();
// True when `text` is a UUID text (8-4-4-4-12 hexadecimal digits, either case).
bool isUUID(std::string_view text);
// `prefix` followed by 32 random base64url characters.
std::string newToken(std::string_view prefix);
// Compares two texts in time that depends only on their lengths.
bool equalConstantTime(std::string_view a, std::string_view b);

}  // namespace quillo::emulator
