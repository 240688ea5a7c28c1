// Small cryptographic and encoding helpers of the emulator: random bytes, SHA-256, HMAC-SHA256,
// hexadecimal and base64url texts, UUIDs and opaque tokens. All functions are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillo::emulator {

// `n` bytes from the operating system's cryptographic random source. Aborts the process when
// the source fails, since no secret may be made from anything weaker.
std::string randomBytes(size_t n);

std::string hexEncode(std::string_view bytes);
// Lower-case hexadecimal SHA-256 of `data`.
std::string sha256Hex(std::string_view data);
// Raw 32-byte HMAC-SHA256 of `data` under `key`.
std::string hmacSha256(std::string_view key, std::string_view data);

// Unpadded base64url, as JWTs use it.
std::string base64url(std::string_view bytes);
// Decodes unpadded (or padded) base64url; nothing on a character outside the alphabet.
std::optional<std::string> base64urlDecode(std::string_view text);

// A random version-4 UUID in its lower-case text form.
std::string newUUID();
// True when `text` is a UUID text (8-4-4-4-12 hexadecimal digits, either case).
bool isUUID(std::string_view text);
// `prefix` followed by 32 random base64url characters.
std::string newToken(std::string_view prefix);
// Compares two texts in time that depends only on their lengths.
bool equalConstantTime(std::string_view a, std::string_view b);

}  // namespace quillo::emulator
