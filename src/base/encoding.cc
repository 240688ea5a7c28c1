/*
 * Converts bytes to hex and to and from two base64 alphabets, and wraps OpenSSL for SHA-256 and
 * random bytes. Both base64 forms share encode and decode; the public functions pick the alphabet
 * and deal with padding, because decode takes unpadded text. Malformed text comes back as nullopt,
 * while a failure inside OpenSSL ends the process.
 */
#include "base/encoding.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quillo::base {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view in, const char* alphabet, bool pad) {
  std::string out;
  // Four characters per started group of three bytes: 4 input bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // The step through unsigned char matters: a negative char would be sign-extended and spoil the
  // higher bits of v.
  const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    // For "foo", v is 0x666F6F, which splits into 25, 38, 61 and 47 and so gives "Zm9v".
    const uint32_t v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  const size_t rest = in.size() - i;
  if (rest == 1) {
    // One byte fills 8 of the 12 bits that two characters hold, and the other four stay zero: "f"
    // gives 25 and 32, or "Zg".
    const uint32_t v = b(i) << 16;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const uint32_t v = b(i) << 16 | b(i + 1) << 8;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    if (pad) out += '=';
  }
  return out;
}

// Decodes unpadded base64 text in the given alphabet, strictly.
std::optional<std::string> decode(std::string_view in, const char* alphabet) {
  std::array<int, 256> value;
  value.fill(-1);
  for (int k = 0; k < 64; ++k) value[static_cast<unsigned char>(alphabet[k])] = k;
  // A single leftover character holds 6 bits, too few for a byte.
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    const int v = value[static_cast<unsigned char>(ch)];
    if (v < 0) return std::nullopt;
    // Bits pushed off the top have already been output; at most 12 are pending at a time.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // "Zh" would otherwise decode to "f" just as "Zg" does, giving one value two spellings.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // unused bits must be zero
  return out;
}

}  // namespace

std::string hexLower(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  return encode(bytes, kStd, true);
}

std::optional<std::string> base64Decode(std::string_view text) {
  // Checked before the padding is cut off, because decode would accept the shorter text "Zg".
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two "=" are removed; one left anywhere else fails in decode as a foreign character.
  return decode(text.substr(0, text.size() - padding), kStd);
}

std::string base64URLEncode(std::string_view bytes) {
  return encode(bytes, kURL, false);
}

std::optional<std::string> base64URLDecode(std::string_view text) {
  return decode(text, kURL);
}

std::string sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    std::fputs("quillo: SHA-256 is not available\n", stderr);
    std::abort();
  }
  return std::string(reinterpret_cast<const char*>(digest), len);
}

std::string sha256Hex(std::string_view data) {
  return hexLower(sha256(data));
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    // RAND_bytes takes its length as an int, so a larger request is filled in several pieces.
    const size_t chunk = std::min<size_t>(n - done, std::numeric_limits<int>::max());
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + done), static_cast<int>(chunk)) !=
        1) {
      std::fputs("quillo: the system's random source failed\n", stderr);
      std::abort();
    }
    done += chunk;
  }
  return out;
}

std::string randomHex(size_t nBytes) {
  return hexLower(randomBytes(nBytes));
}

}  // namespace quillo::base
