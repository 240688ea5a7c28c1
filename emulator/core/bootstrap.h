// Everything the emulator does before it serves: reading the flags, preparing the data folder
// (the database, the signing secret, the default user and the key printed at start), and the
// lines printed at start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "emulator/core/server.h"

namespace quillo::emulator {

// The flags: --port N, --data DIR, --control, --access-ttl SECONDS, --releases DIR, --help. Sets
// `help` for
// --help (the caller prints `usage()`), and fails with a usage error for anything else unknown.
Result<Config> parseFlags(const std::vector<std::string>& args, bool& help);
std::string usage();

struct Prepared {
  std::unique_ptr<Server> server;
  // The default user's ready key, printed at every start.
  std::string defaultKey;
};

// Creates the data folder when missing (mode 0700), opens the database, loads or makes the
// signing secret (file mode 0600), sets the concerns up, and on the first start in the folder
// makes the default user (dev@example.com) with a personal space, the organization "acme" and a
// personal key, kept in a file of mode 0600 so that later starts print it again.
Result<Prepared> prepare(const Config& cfg);

// The lines printed once the server is bound, the first being
// "quillo-emulator listening on http://127.0.0.1:PORT".
std::string startBanner(const std::string& base, const std::string& key);

}  // namespace quillo::emulator
