/*
 * Turns the sign-in server's token answer into a stored sign-in and moves that record between
 * memory and one file. On reading, the file's text goes through parseCreds, which takes JSON or a
 * bare token; on writing, toJSON makes the text and the file is replaced as a whole. Reading,
 * writing and the warnings get the path from tokenFile, so they look at the same file.
 */
#include "auth/creds.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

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
  // A lifetime of at least one second counts from `now`, so 300 gives now plus 300 seconds.
  // Otherwise the token's own exp claim decides, and a token without a usable one leaves the zero
  // time.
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
  // A build with a non-empty kBuildEnv keeps its sign-in apart: "dev" would give quillo-dev/token
  // instead of quillo/token.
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
      // An absent or malformed time ends as the zero time, which means unset.
      auto tm = base::Time::parseRFC3339(s);
      return tm ? *tm : base::Time();
    };
    c.Expires = timeMember("expires_at");
    c.RefreshExpires = timeMember("refresh_expires_at");
    return c;
  }
  // A bare token brings no refresh token, so both refresh fields stay unset.
  c.Access = std::string(t);
  c.Expires = jwtTime(c.Access, "exp");
  return c;
}

Result<creds> readCreds(const Result<fs::path>& configDir) {
  if (!configDir) return creds{};
  auto text = base::readRegularFile(tokenFile(*configDir), base::kMaxSettingsFile);
  if (!text) return fail(text.error());
  return parseCreds(text->value_or(""));
}

std::vector<std::string> credsWarnings(const fs::path& configDir) {
  const fs::path file = tokenFile(configDir);
  std::vector<std::string> out;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return out;
  if (S_ISLNK(st.st_mode)) {
    out.push_back(fmt::format(
        "{} is a symbolic link: whoever can change it chooses whom quillo acts as. Run quillo "
        "login to keep your sign-in in a file of its own",
        file.string()));
    // Overwrites st with the link's target, so the mode checked below is the target's. A dangling
    // link ends here with the link warning alone.
    if (::stat(file.c_str(), &st) != 0) return out;
  }
  auto othersWrite = [&](const fs::path& p, const struct stat& s, std::string_view fix) {
    if ((s.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
    out.push_back(fmt::format("{} may be changed by other users (mode {:04o}). Run: chmod {} {}",
                              p.string(), s.st_mode & 07777, fix, p.string()));
  };
  struct stat dir {};
  if (::stat(file.parent_path().c_str(), &dir) == 0) othersWrite(file.parent_path(), dir, "700");
  if (S_ISREG(st.st_mode)) othersWrite(file, st, "600");  // anything else is not read at all
  return out;
}

Error writeCreds(const Result<fs::path>& configDir, const creds& c) {
  if (!configDir) return configDir.error();
  fs::path p = tokenFile(*configDir);
  // The folder must exist first, because the temporary file is made beside the target. One that
  // already exists keeps its mode.
  if (Error e = base::makeDirs(p.parent_path(), 0700); !e.ok()) return e;
  return base::writeFileAtomic(p, c.toJSON(), 0600);
}

}  // namespace quillo::auth
