#include "sitepack/sha256.h"

#include <cstdlib>

#include "base/encoding.h"

namespace quillo::sitepack {

namespace {

// The digest fetched once: handing EVP_sha256() to every init makes OpenSSL look the
// implementation up again each time, which costs more than hashing a small file.
const EVP_MD* sha256MD() {
  static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, sha256MD(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_);
}

void Sha256::update(const void* data, size_t n) {
  if (n > 0) EVP_DigestUpdate(ctx_, data, n);
}

std::array<unsigned char, 32> Sha256::digest() {
  std::array<unsigned char, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, out.data(), &len);
  EVP_DigestInit_ex(ctx_, sha256MD(), nullptr);
  return out;
}

std::string Sha256::hex() {
  auto d = digest();
  return base::hexLower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

bool hexToDigest(std::string_view hex, unsigned char out[32]) {
  if (hex.size() != 64) return false;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    int hi = val(hex[2 * i]), lo = val(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace quillo::sitepack
