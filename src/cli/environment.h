// The process environment as the command line uses it: read once when the run starts
// (`fromProcess`), held by the cli, and read from there; tests fill it directly. A variable that
// is unset and one that is empty read the same.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillo::cli {

struct environment {
  std::string api;        // QUILLO_API: the REST API base; empty: the built-in one
  std::string auth;       // QUILLO_AUTH: the sign-in server base
  std::string web;        // QUILLO_WEB: the web app base
  std::string get;        // QUILLO_GET: the release downloads base
  std::string token;      // QUILLO_TOKEN: a key to use instead of the stored sign-in
  std::string deployKey;  // QUILLO_DEPLOY_KEY: the same, under its older name
  std::string org;        // QUILLO_ORG: the organization to act in
  std::string site;       // QUILLO_SITE, QUILLO_DIR, QUILLO_ACCESS, QUILLO_EMAILS: deploy inputs
  std::string dir;
  std::string access;
  std::string emails;
  std::string browser;         // QUILLO_BROWSER: the program that opens sign-in pages
  std::string poll;            // QUILLO_POLL: the device sign-in's polling interval
  std::string httpTimeout;     // QUILLO_HTTP_TIMEOUT: the time limit of one request
  bool ci = false;             // CI: a build job, where nothing asks and nothing redraws
  bool noUpdateCheck = false;  // QUILLO_NO_UPDATE_CHECK is exactly "1": no release notice
  bool ssh = false;            // SSH_CONNECTION: a remote session, where no browser is opened
  bool noColor = false;        // NO_COLOR
  std::string term;            // TERM
  std::string configHome;      // XDG_CONFIG_HOME
  std::string cacheHome;       // XDG_CACHE_HOME
  std::string home;            // HOME
  std::string tmpDir;          // the system's temporary folder (TMPDIR, else /tmp)

  // The variables of this process.
  static environment fromProcess();

  // A deploy input by its variable name ("QUILLO_SITE", ...); empty for any other name.
  std::string lookup(std::string_view name) const;
  // QUILLO_HTTP_TIMEOUT as a duration ("90s", "10m", "1h30m"); 30 minutes when it is unset. An
  // error names the variable when it is not a duration above zero.
  Result<std::chrono::milliseconds> requestTimeout() const;
  // The per-user configuration and cache folders.
  Result<std::filesystem::path> configDir() const;
  Result<std::filesystem::path> cacheDir() const;
  // Whether colour may be written to the descriptor.
  bool color(int fd) const;
};

}  // namespace quillo::cli
