#include "auth/creds.h"

#include <filesystem>

#include "auth/jwt.h"
#include "base/files.h"
#include "base/settings.h"
#include "base/strings.h"

namespace quillo::auth {
namespace fs = std::filesystem;

std::string creds::toJSON() const {
  base::Json j = base::Json::object();
  j["access_token"] = Access;
  if (!Refresh.empty()) j["refresh_token"] = Refresh;
  j["expires_at"] = Expires.rfc3339();
  j["refresh_expires_at"] = RefreshExpires.rfc3339();
  return base::encodeJSON(j);
}

void decode(base::JsonReader& r, tokenResp& t) {
  r.text("access_token", t.AccessToken);
  r.text("refresh_token", t.RefreshToken);
  r.seconds("expires_in", t.ExpiresIn);
  r.seconds("refresh_expires_in", t.RefreshExpiresIn);
  r.text("error", t.Error);
  r.text("error_description", t.Description);
}

creds tokenResp::toCreds(const base::Time& now) const {
  creds c;
  c.Access = AccessToken;
  c.Refresh = RefreshToken;
  c.Expires = ExpiresIn >= 1 ? now.addSeconds(ExpiresIn) : jwtTime(AccessToken, "exp");
  if (RefreshExpiresIn > 0) {
    c.RefreshExpires = now.addSeconds(RefreshExpiresIn);
  } else if (!RefreshToken.empty()) {
    c.RefreshExpires = jwtTime(RefreshToken, "exp");
  }
  return c;
}

fs::path tokenFile(const fs::path& configDir) {
  std::string folder = "quillo";
  if (!settings::kBuildEnv.empty()) folder += "-" + std::string(settings::kBuildEnv);
  return configDir / folder / "token";
}

creds parseCreds(std::string_view text) {
  std::string_view t = base::trimSpace(text);
  creds c;
  if (t.starts_with("{")) {
    // Whatever fails to decode stays empty.
    auto parsed = base::parseJSON(t);
    if (!parsed || !parsed->is_object()) return c;
    base::JsonReader r(*parsed);
    r.text("access_token", c.Access);
    r.text("refresh_token", c.Refresh);
    auto timeMember = [&](std::string_view name) {
      std::string s;
      base::JsonReader(*parsed).text(name, s);
      auto tm = base::Time::parseRFC3339(s);
      return tm ? *tm : base::Time();
    };
    c.Expires = timeMember("expires_at");
    c.RefreshExpires = timeMember("refresh_expires_at");
    return c;
  }
  c.Access = std::string(t);
  c.Expires = jwtTime(c.Access, "exp");
  return c;
}

creds readCreds(const Result<fs::path>& configDir) {
  if (!configDir) return creds{};
  auto text = base::readFile(tokenFile(*configDir));
  return parseCreds(text.value_or(""));
}

Error writeCreds(const Result<fs::path>& configDir, const creds& c) {
  if (!configDir) return configDir.error();
  fs::path p = tokenFile(*configDir);
  if (Error e = base::makeDirs(p.parent_path(), 0700); !e.ok()) return e;
  return base::writeFileAtomic(p, c.toJSON(), 0600);
}

}  // namespace quillo::auth
