// The stored sign-in and the sign-in server's token answer. The credentials file lives in the
// user configuration folder and is written whole with mode 0600 in a 0700 folder; its content
// is one compact JSON object (access_token, refresh_token, expires_at, refresh_expires_at).
// Older files that hold a bare access token are still read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/timefmt.h"

namespace quillo::auth {

struct creds {
  std::string Access;
  std::string Refresh;
  base::Time Expires;         // zero: unset
  base::Time RefreshExpires;  // zero: unset, and the refresh token counts as usable

  // The file's JSON form; both times are always written, refresh_token only when set.
  std::string toJSON() const;
};

struct tokenResp {
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresIn = 0;
  int64_t RefreshExpiresIn = 0;
  std::string Error;
  std::string Description;

  // The stored sign-in this answer makes at `now`.
  creds toCreds(const base::Time& now) const;
};
void decode(base::JsonReader& r, tokenResp& t);

// The credentials file inside the user configuration folder `configDir`.
std::filesystem::path tokenFile(const std::filesystem::path& configDir);
// The stored sign-in. No configuration folder, or no file: an empty record. A file that is not
// a regular file, is over base::kMaxSettingsFile or cannot be read fails with
// base::readRegularFile's error, so that a named pipe never hangs the program.
Result<creds> readCreds(const Result<std::filesystem::path>& configDir);
// The warnings about how the credentials file inside `configDir` is kept, in this order: the
// file is a symbolic link (whoever can change the link chooses whom the program acts as); its
// folder, or the file, may be written by others than its owner. None when there is no file.
std::vector<std::string> credsWarnings(const std::filesystem::path& configDir);
// Parses the credentials file's text (JSON, or a bare access token).
creds parseCreds(std::string_view text);
// Writes the credentials file whole; fails without a configuration folder.
Error writeCreds(const Result<std::filesystem::path>& configDir, const creds& c);

}  // namespace quillo::auth
