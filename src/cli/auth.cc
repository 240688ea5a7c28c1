#include "cli/auth.h"

#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/files.h"
#include "base/settings.h"
#include "base/urlesc.h"
#include "base/strings.h"
#include "cli/cli.h"

namespace quillo::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExpired = "Your quillo sign-in has expired. Run: quillo login";
constexpr std::string_view kNotSignedIn =
    "You're not signed in. Run: quillo login, or set QUILLO_TOKEN (a CI key works).";

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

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

std::optional<base::Json> jwtClaims(std::string_view token) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  std::string_view payload = parts[1];
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  auto bytes = base::base64URLDecode(payload);
  if (!bytes) return std::nullopt;
  auto parsed = base::parseJSON(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return *parsed;
}

base::Time jwtTime(std::string_view token, std::string_view claim) {
  auto claims = jwtClaims(token);
  if (!claims) return base::Time();
  auto it = claims->find(claim);
  if (it == claims->end() || !it->is_number()) return base::Time();
  double v = it->get<double>();
  if (!(v > 0) || v > 253402300799.0) return base::Time();
  return base::Time::fromUnix(static_cast<int64_t>(std::floor(v)));
}

std::string tokenFile() {
  auto dir = base::userConfigDir();
  if (!dir) return "";
  std::string folder = "quillo";
  if (!settings::kBuildEnv.empty()) folder += "-" + std::string(settings::kBuildEnv);
  return (*dir / folder / "token").string();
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

creds readCreds() {
  std::string path = tokenFile();
  if (path.empty()) return creds{};
  auto text = base::readFile(path);
  return parseCreds(text.value_or(""));
}

Error writeCreds(const creds& c) {
  std::string path = tokenFile();
  if (path.empty()) {
    auto dir = base::userConfigDir();
    return dir ? Error::other("no user configuration folder") : dir.error();
  }
  fs::path p(path);
  if (Error e = base::makeDirs(p.parent_path(), 0700); !e.ok()) return e;
  return base::writeFileAtomic(p, c.toJSON() , 0600);
}

Error cli::loadAuth() {
  for (const char* name : {"QUILLO_TOKEN", "QUILLO_DEPLOY_KEY"}) {
    std::string v = envOr(name);
    if (!v.empty()) {
      token = v;
      viaKey = true;
      cred.reset();
      return Error();
    }
  }
  auto c = std::make_shared<creds>(readCreds());
  if (c->Access.empty()) return Error::plain(std::string(kNotSignedIn));
  token = c->Access;
  viaKey = false;
  cred = std::move(c);
  return Error();
}

std::string cli::bearer() {
  std::lock_guard lock(mu);
  return token;
}

Error cli::freshen(bool force) {
  std::lock_guard lock(mu);
  if (viaKey || !cred) return Error();
  base::Time now = base::Time::now();
  bool due = !cred->Expires.isZero() && now.addSeconds(30).after(cred->Expires);
  if (!due && !force) return Error();
  bool usable = !cred->Refresh.empty() &&
                (cred->RefreshExpires.isZero() || !now.after(cred->RefreshExpires));
  if (!usable) {
    if (force || now.after(cred->Expires)) return Error::plain(std::string(kExpired));
    return Error();  // under 30 seconds left, nothing to renew with: use the token as it is
  }
  tokenResp answer;
  Error err = form("/protocol/openid-connect/token",
                   {{"client_id", std::string(settings::kClientID)},
                    {"grant_type", "refresh_token"},
                    {"refresh_token", cred->Refresh}},
                   answer);
  if (!err.ok()) {
    if (!force && now.before(cred->Expires)) return Error();
    return Error::wrap(fmt::format("couldn't renew your sign-in ({}). Check your connection, "
                                   "then try again", err.text()),
                       err);
  }
  if (answer.AccessToken.empty()) return Error::plain(std::string(kExpired));
  creds fresh = answer.toCreds(now);
  if (fresh.Refresh.empty()) {
    fresh.Refresh = cred->Refresh;
    fresh.RefreshExpires = cred->RefreshExpires;
  }
  *cred = fresh;
  token = fresh.Access;
  (void)writeCreds(fresh);  // the renewed token still serves this run when the file can't be written
  return Error();
}

Error cli::saveToken(const tokenResp& t) {
  if (Error e = writeCreds(t.toCreds(base::Time::now())); !e.ok()) return e;
  *out << "signed in\n";
  out->flush();
  return Error();
}

Error cli::form(std::string_view path, const std::map<std::string, std::string>& fields,
                const Decoder& answer) {
  net::Request req;
  req.method = "POST";
  req.url = auth + std::string(path);
  req.body = base::formEncode(fields);
  req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  auto resp = hc.send(req);
  if (!resp) return resp.error();
  Error decoded = answer(resp->body);
  if (resp->status >= 200 && resp->status <= 299) return decoded;
  if (resp->status == 400) return Error();
  return Error::other(fmt::format("auth {}: {}", path, resp->status));
}

}  // namespace quillo::cli
