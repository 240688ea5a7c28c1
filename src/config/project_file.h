// The project file quillo.json: the record a folder carries to say which site it is and how it
// is published, how the file is found and read, and the blocks of it that describe who may open
// the site (identity, access requests). Reading never fails: a missing file is no file, a broken
// one an empty record, and keys the program does not know are reported through a warning
// function and otherwise ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace quillo::config {

// Receives one warning line (without the "warning: " lead).
using Warn = std::function<void(std::string_view)>;

// How the sign-in page shows the site. After checkIdentity, Icon and Background hold full paths.
struct identityCfg {
  std::string Name{};        // "name"
  std::string Icon{};        // "icon"
  std::string Background{};  // "background"
  std::string Color{};       // "color"
  std::string Message{};     // "message"
  bool operator==(const identityCfg&) const = default;
};

// Access requests: people who are not let in may ask; a granted request lasts ExpiryDays days,
// 0 meaning forever.
struct requestsCfg {
  bool Enabled = false;    // "enabled"
  int32_t ExpiryDays = 0;  // "expiryDays", left out when 0
  bool operator==(const requestsCfg&) const = default;
};

void decode(base::JsonReader& r, identityCfg& id);
void decode(base::JsonReader& r, requestsCfg& rq);
// JSON forms; every member of identityCfg is left out when empty.
base::Json toJSON(const identityCfg& id);
base::Json toJSON(const requestsCfg& rq);

// The parsed project file (or a "--config" file's access keys).
struct fileCfg {
  std::string Site{};                     // "site"
  std::string Dir{};                      // "dir"
  std::string Access{};                   // "access"
  std::vector<std::string> Emails{};      // "emails", left out when empty
  std::vector<std::string> Domains{};     // "domains", left out when empty
  std::optional<identityCfg> Identity{};  // "identity", left out when absent
  std::optional<requestsCfg> Requests{};  // "requests", left out when absent
  bool Activate = false;                  // "activate", left out when false
  std::string Settings{};                 // "settings" as JSON text, left out when empty
  std::filesystem::path root{};           // not in the file: the folder the file was found in

  // The file names a policy as its access, or has domains, or a requests block: its rule is
  // applied on every deploy.
  bool hasRuleKeys() const;
  // The file says anything about access: an access, emails, or hasRuleKeys.
  bool hasRule() const;
  bool operator==(const fileCfg&) const = default;
};

// The file's "site", or empty text when there is no file.
std::string siteName(const std::optional<fileCfg>& file);
// True when there is a file and it has rule keys / a rule.
bool hasRuleKeys(const std::optional<fileCfg>& file);

// Decodes a file record leniently (names matched without regard to case). A member of the wrong
// type leaves its field empty and is reported by the reader's error().
void decode(base::JsonReader& r, fileCfg& f);
// The file's JSON form, keys in the order of the record ("site", "dir" and "access" always;
// "settings" embedded as the JSON value it holds). `root` is not written.
base::Json toJSON(const fileCfg& f);

// Reads the first quillo.json that exists in `folders`, in the order given. None there: nothing.
// One that is not a regular file, is over base::kMaxSettingsFile or cannot be read fails with
// base::readRegularFile's error (it is never passed over: it may hold the site's access rule).
// A file that is not a JSON object gives an empty record. Unknown top-level keys and unknown
// members of "identity" and "requests" are reported through `warn`; the record's root is the
// folder the file was found in.
Result<std::optional<fileCfg>> loadConfig(const Warn& warn,
                                          const std::vector<std::filesystem::path>& folders);

// Reports unknown members of the file's "identity" and "requests" objects through `warn`, each
// as "<path>: ignoring unknown key \"<member>\" in identity|requests".
void checkNested(const Warn& warn, const std::string& path, const base::Json& obj);

// Reads the access keys and identity of a file named with "--config": a read failure (also a
// file that is not regular or is over base::kMaxSettingsFile) is returned as it is; a file that is
// not a JSON object, or a value of the wrong type, fails with
// "<path>: <the decoder's message>". Unknown members of "identity" and "requests" are warned
// about; unknown top-level keys are not.
Result<fileCfg> ruleFromConfigFile(const std::filesystem::path& path, const Warn& warn);

// Lays the access keys of a "--config" file over the project file; the extra file wins. When the
// extra file has no rule and no identity, `file` comes back unchanged. Otherwise a copy of `file`
// (an empty record when there is none) gets, when `extra` has a rule, all of its access, emails,
// domains and requests, even the empty ones, and, when `extra` has an identity, that identity.
// The extra file's site, dir, activate and settings are never taken.
std::optional<fileCfg> overlay(const std::optional<fileCfg>& file, const fileCfg& extra);

}  // namespace quillo::config
