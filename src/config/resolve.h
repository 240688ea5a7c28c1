// The inputs of a deploy, resolved from four sources in a fixed order of strength: command-line
// options, environment variables, the project file, and nothing (an input without a source stays
// empty). The environment is read through a lookup function so that callers and tests can
// supply their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/project_file.h"

namespace quillo::config {

// The value of an environment variable, empty when it is unset.
using EnvLookup = std::function<std::string(std::string_view name)>;

// The deploy-related command-line values before resolution.
struct flagVals {
  std::string site{};                  // "--site"
  std::string dir{};                   // the positional folder, else "--dir"
  std::string access{};                // "--access"
  std::vector<std::string> emails{};   // every "--email"
  std::vector<std::string> domains{};  // every "--domain"
  std::optional<bool> activate{};      // "--activate", only when given explicitly
};

// The resolved inputs.
struct settings {
  std::string site{};
  std::string dir{};
  std::string access{};
  std::vector<std::string> emails{};
  std::vector<std::string> domains{};
  std::optional<identityCfg> identity{};
  std::optional<requestsCfg> requests{};
  // The project file's own access rule is to be applied on every deploy.
  bool fileRule = false;
  bool activate = false;
};

// Resolves each input from the first non-empty source:
//   site      --site, QUILLO_SITE, the file's "site"
//   dir       flags.dir, QUILLO_DIR, the file's "dir" joined to the file's root
//   access    --access, QUILLO_ACCESS, the file's "access"
//   emails    every --email (split at commas), QUILLO_EMAILS when it gives at least one item,
//             the file's "emails" (these apply even when the access comes from elsewhere)
//   domains   every --domain, else the file's "domains"
//   activate  --activate when given, else the file's "activate"
// The file's "domains" and "requests", and its rule being applied on every deploy (fileRule =
// its hasRuleKeys), count only when neither --access nor QUILLO_ACCESS is given. The identity
// comes from the file only. A missing file counts as an empty one.
settings resolve(const EnvLookup& env, const std::optional<fileCfg>& file, const flagVals& flags);

}  // namespace quillo::config
