// Everything one deploy needs besides its files. The deploy pipeline fills it from the resolved
// inputs and the command line; it is the source of the plan, begin and access request bodies and
// is stored whole as the "input" of a saved plan, so its JSON form is a stored format: members in
// the order below, with the ones marked "left out" absent when empty (false, absent).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "config/project_file.h"

namespace quillo::config {

struct deployInput {
  std::string Dir{};                      // "dir": absolute path of the folder to deploy
  std::string Site{};                     // "site"
  std::string Tenant{};                   // "tenant", left out
  bool Create = false;                    // "create", left out
  bool Live = false;                      // "live"
  std::string Branch{};                   // "branch", left out
  std::string Commit{};                   // "commit", left out
  std::string Message{};                  // "message", left out; at most 1024 bytes
  std::string Ref{};                      // "ref", left out; at most 256 bytes
  std::string Access{};                   // "access", left out: applied after every deploy
  std::string NewAccess{};                // "newAccess", left out: for a site this deploy creates
  std::vector<std::string> Emails{};      // "emails", left out
  std::string AccessSource{};             // "accessSource", left out: SETTINGS_SOURCE_...
  std::vector<std::string> Domains{};     // "domains", left out
  std::optional<identityCfg> Identity{};  // "identity", left out; image paths full
  std::string IdentitySource{};           // "identitySource", left out
  std::optional<requestsCfg> Requests{};  // "requests", left out
  std::string Settings{};                 // "settings" (JSON text, embedded as JSON), left out
  std::string SettingsSource{};           // "settingsSource", left out
  bool operator==(const deployInput&) const = default;
};

// The stored JSON form.
base::Json toJSON(const deployInput& in);
// Reads the stored form leniently (member names without regard to case; "settings" kept as the
// JSON text of its value).
void decode(base::JsonReader& r, deployInput& in);

}  // namespace quillo::config
