#include "emulator/core/errors.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "base/encoding.h"

namespace quillo::emulator {

std::string newReference() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string r = base::randomBytes(8);
  std::string out;
  for (size_t i = 0; i < r.size(); ++i) {
    if (i == 4) out += '-';
    out += kAlphabet[static_cast<unsigned char>(r[i]) % 32];
  }
  return out;
}

void refuse(httplib::Response& res, int status, const std::string& code,
            const std::string& message) {
  std::string ref = newReference();
  std::fprintf(stderr, "quillo-emulator: refused %d %s %s: %s\n", status, code.c_str(), ref.c_str(),
               message.c_str());
  nlohmann::ordered_json body = {
      {"error", {{"code", code}, {"message", message}, {"reference", ref}}}};
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void refuseFlat(httplib::Response& res, int status, int code, const std::string& message) {
  std::string ref = newReference();
  std::fprintf(stderr, "quillo-emulator: refused %d %s: %s\n", status, ref.c_str(),
               message.c_str());
  nlohmann::ordered_json body = {{"code", code}, {"message", message}, {"reference", ref}};
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void answer(httplib::Response& res, const nlohmann::ordered_json& body) {
  res.status = 200;
  // With the charset named the HTTP library leaves the answer uncompressed: it would compress
  // the bare "application/json" with Brotli at its slowest quality, which on loopback costs
  // many times the request itself (a deploy's begin answer lists every missing hash).
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void siteNotFound(httplib::Response& res, const std::string& name) {
  refuse(res, 404, "QLX-SITE-404", "The site " + quote(name) + " wasn't found.");
}

}  // namespace quillo::emulator
