// A running SHA-256 over OpenSSL's EVP interface, for content that is streamed rather than held.
// One object per stream; not thread-safe.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <string>
#include <string_view>

namespace quillo::sitepack {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t n);
  void update(std::string_view s) { update(s.data(), s.size()); }
  // The digest of everything fed so far; the object starts over afterwards.
  std::array<unsigned char, 32> digest();
  // The digest as 64 lower-case hex digits; the object starts over afterwards.
  std::string hex();

 private:
  EVP_MD_CTX* ctx_;
};

// The 32 bytes of a 64-digit hex text; false when the text is not one.
bool hexToDigest(std::string_view hex, unsigned char out[32]);

}  // namespace quillo::sitepack
