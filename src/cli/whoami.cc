// The "whoami" command.
#include "cli/whoami.h"

#include <cmath>
#include <sstream>

#include "auth/creds.h"
#include "auth/jwt.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/printable.h"
#include "base/settings.h"
#include "cli/cli.h"

namespace quillo::cli {
namespace {

// The instant shown in the local zone offset of that instant.
base::Time local(const base::Time& t) {
  return base::Time::fromUnix(t.unix());
}

// RFC 3339 with whole seconds, in the time's own offset.
std::string stamp(const base::Time& t) {
  return base::Time::fromUnixParts(t.unix(), 0, t.offset()).rfc3339();
}

// Lets the user recognise a key without showing all of it: the first 12 bytes and an ellipsis. A
// key of 12 bytes or fewer would be shown whole by that cut, so the fixed prefix stands in for it.
std::string shortKey(const std::string& key) {
  if (key.size() <= 12) return std::string(settings::kServiceKeyPrefix) + "…";
  return key.substr(0, 12) + "…";
}

}  // namespace

std::pair<std::string, base::Time> whoFrom(std::string_view token) {
  std::string who = "an unknown user";
  if (auto claims = auth::jwtClaims(token)) {
    for (std::string_view name : {"email", "preferred_username", "name", "sub"}) {
      std::string v;
      // Each name gets its own reader and the read error is not looked at: a claim of the wrong
      // type, such as "email":3, leaves `v` empty and the next name is tried.
      base::JsonReader(*claims).text(name, v);
      if (!v.empty()) {
        who = v;
        break;
      }
    }
  }
  return {who, auth::jwtTime(token, "exp")};
}

// Both limits are tested on the rounded minutes, not on the exact span. 29 seconds ahead rounds to
// 0 and reads as already past, 30 seconds becomes 1 minute, and 47h59m30s becomes 48 hours and
// shows the date alone.
std::string when(const base::Time& t, const base::Time& now) {
  auto left = t.since(now);
  using namespace std::chrono;
  // To the nearest whole minute, halves away from zero.
  double mins = std::round(duration<double, std::ratio<60>>(left).count());
  minutes rounded(static_cast<int64_t>(mins));
  base::Time lt = local(t);
  if (rounded.count() <= 0) return "at " + lt.format("%Y-%m-%d %H:%M") + " (already past)";
  if (rounded >= hours(48)) return "on " + lt.format("%Y-%m-%d");
  return "at " + lt.format("%Y-%m-%d %H:%M") + " (in " + base::formatDuration(rounded) + ")";
}

// Fills the JSON record and the text lines side by side, then prints just one of them. A service
// key is described by its shortened text, since its branch reads no claims; another token from
// QUILLO_TOKEN and a saved login are named through whoFrom.
Error cli::whoami(std::vector<std::string> args) {
  bool asJSON = false;
  base::FlagSet fs("whoami", *errw);
  fs.boolVar(&asJSON, "json", false, "print JSON");
  if (auto rest = base::parseInterspersed(fs, std::move(args)); !rest) return rest.error();

  base::JsonMap doc;
  std::vector<std::string> lines;
  std::string key = bearer();
  if (viaKey && key.starts_with(settings::kServiceKeyPrefix)) {
    std::string who = "a service-account key (" + base::terminalSafe(shortKey(key)) + ")";
    doc["how"] = "key";
    doc["who"] = who;
    lines.push_back("Using QUILLO_TOKEN: " + who + ".");
    lines.emplace_back(
        "It stays valid until it is revoked or expires; see site Settings → Deploy from CI.");
  } else if (viaKey) {
    auto [who, exp] = whoFrom(key);
    doc["how"] = "key";
    doc["who"] = who;
    lines.push_back("Using QUILLO_TOKEN: " + base::terminalSafe(who) + ".");
    if (!exp.isZero()) {
      doc["expires"] = stamp(exp);
      lines.push_back("Expires " + when(exp) + ".");
    }
  } else {
    // Comes before the credential is copied, so that the name and times shown are those left after
    // a renewal. A failure here ends the command before anything is written to `out`.
    if (Error e = freshen(Renew::ifDue); !e.ok()) return e;
    auth::creds c;
    {
      // Copied under the lock so that the rest works on one consistent credential without holding
      // it.
      std::lock_guard lock(mu);
      if (cred) c = *cred;
    }
    auto [who, exp] = whoFrom(c.Access);
    doc["how"] = "login";
    doc["who"] = who;
    lines.push_back("Signed in as " + base::terminalSafe(who) + " (quillo login).");
    // For a login the expiry comes from the stored credential, not from the token's "exp".
    if (!c.Expires.isZero()) {
      doc["expires"] = stamp(c.Expires);
      std::string line = "Access token expires " + when(c.Expires);
      if (!c.Refresh.empty()) {
        line += "; it renews itself";
        if (!c.RefreshExpires.isZero()) {
          doc["signInExpires"] = stamp(c.RefreshExpires);
          line += " until " + when(c.RefreshExpires);
        }
      }
      lines.push_back(line + ".");
    }
  }

  if (asJSON) return base::writeJSON(*out, base::mapToJSON(doc));
  for (const auto& l : lines) *out << l << '\n';
  out->flush();
  return Error();
}

}  // namespace quillo::cli
