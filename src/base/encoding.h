// Byte encodings and the two cryptographic primitives the program needs: SHA-256 of file
// contents and packs, and random bytes for sign-in state and PKCE verifiers. All functions are
// safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::base {

// Two lower-case hex digits per byte.
std::string hexLower(std::string_view bytes);

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string base64Encode(std::string_view bytes);
// The bytes of a padded standard base64 text; nullopt for a character outside the alphabet, a
// wrong length, misplaced padding or non-zero unused bits.
std::optional<std::string> base64Decode(std::string_view text);

// The URL-safe alphabet ("-" and "_") without padding, as PKCE and JWTs use it.
std::string base64URLEncode(std::string_view bytes);
// The bytes of an unpadded base64url text; nullopt for "=", other foreign characters, an
// impossible length or non-zero unused bits.
std::optional<std::string> base64URLDecode(std::string_view text);

// The SHA-256 of `data`: its 32 raw bytes.
std::string sha256(std::string_view data);
// The SHA-256 of `data` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

// `n` bytes from the system's cryptographic random source. Aborts the process if that source
// fails, since no caller could go on safely without it.
std::string randomBytes(size_t n);
// hexLower(randomBytes(nBytes)).
std::string randomHex(size_t nBytes);

}  // namespace quillo::base
