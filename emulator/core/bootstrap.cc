/*
 * Reads the command line into a Config and builds a ready server from it. prepare goes through the
 * data folder in dependency order: the signing secret, the database, the Server that owns the
 * store, the schemas, the routes, and last the default key, which needs working records. The
 * secret and the key live in files that are reused at later starts and are created only when
 * absent. Failures travel up as an Error in the Result, and the first one ends the start.
 */
#include "emulator/core/bootstrap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/encoding.h"
#include "emulator/core/crypto.h"
#include "emulator/records/accounts.h"
#include "emulator/records/schema.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace fs = std::filesystem;

std::string usage() {
  return "usage: quillo-emulator [--port N] [--data DIR] [--control] [--access-ttl SECONDS]\n"
         "                       [--releases DIR]\n"
         "                       [--domain-step SECONDS] [--ingress-ip ADDRESS]\n"
         "                       [--request-deadline SECONDS]\n"
         "\n"
         "  --port N              port on 127.0.0.1 (0 picks a free one; default 0)\n"
         "  --data DIR            folder of the emulator's records (default ./.quillo-emulator)\n"
         "  --control             turn on the test control surface under /_control\n"
         "  --access-ttl SECONDS  lifetime of issued access tokens (default 3600)\n"
         "  --releases DIR        the release downloads served under /releases, laid out as\n"
         "                        scripts/release writes dist/ (default: releases in --data)\n"
         "  --domain-step SECONDS time a custom domain takes per step to going live (default 60)\n"
         "  --ingress-ip ADDRESS  address offered for A records of bare domains (default none)\n"
         "  --request-deadline SECONDS\n"
         "                        time a client has for a request's headers, and as a head\n"
         "                        start for its body, which must then come at 64 KiB a second\n"
         "                        (default 30)\n";
}

// Walks the arguments once, taking a value either from "--name=value" or from the following
// argument. Flags not given keep the defaults of Config, and a repeated flag takes its last value.
Result<Config> parseFlags(const std::vector<std::string>& args, bool& help) {
  Config cfg;
  help = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    bool hasValue = false;
    // "--data=/tmp/x" becomes a "--data" and value "/tmp/x"; the split is at the first "=", so a
    // value may contain more of them.
    if (size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
      hasValue = true;
    }
    auto next = [&]() -> Result<std::string> {
      if (hasValue) return value;
      if (i + 1 >= args.size()) return fail(Error::usage(a + " needs a value\n" + usage()));
      // Advancing i here consumes the value, so the loop does not read it as a flag.
      return args[++i];
    };
    auto number = [&](long long lo, long long hi) -> Result<long long> {
      auto v = next();
      if (!v) return fail(v.error());
      char* end = nullptr;
      // strtoll reports overflow through errno but does not clear it on success, so an old error
      // would otherwise count against a good number.
      errno = 0;
      long long n = std::strtoll(v->c_str(), &end, 10);
      // For "8x" parsing stops at the x, so *end is not the terminator and the value is refused;
      // "65536" parses but exceeds the port's upper limit.
      if (v->empty() || *end != '\0' || errno != 0 || n < lo || n > hi) {
        return fail(Error::usage(fmt::format("{}: bad value {}\n{}", a, *v, usage())));
      }
      return n;
    };
    if (a == "--help" || a == "-h") {
      // Parsing goes on after help, so a bad argument later in the list still fails.
      help = true;
    } else if (a == "--control" && !hasValue) {
      cfg.control = true;
    } else if (a == "--port") {
      auto n = number(0, 65535);
      if (!n) return fail(n.error());
      cfg.port = static_cast<int>(*n);
    } else if (a == "--data") {
      auto v = next();
      if (!v) return fail(v.error());
      if (v->empty()) return fail(Error::usage("--data needs a folder\n" + usage()));
      cfg.dataDir = *v;
    } else if (a == "--releases") {
      auto v = next();
      if (!v) return fail(v.error());
      if (v->empty()) return fail(Error::usage("--releases needs a folder\n" + usage()));
      cfg.releasesDir = *v;
    } else if (a == "--access-ttl") {
      auto n = number(1, 365LL * 24 * 3600);
      if (!n) return fail(n.error());
      cfg.accessTtl = *n;
    } else if (a == "--domain-step") {
      auto n = number(1, 365LL * 24 * 3600);
      if (!n) return fail(n.error());
      cfg.domainStep = *n;
    } else if (a == "--request-deadline") {
      auto n = number(1, 3600);
      if (!n) return fail(n.error());
      cfg.requestDeadline = *n;
    } else if (a == "--ingress-ip") {
      auto v = next();
      if (!v) return fail(v.error());
      cfg.ingressIP = *v;
    } else {
      return fail(Error::usage("unknown argument " + args[i] + "\n" + usage()));
    }
  }
  return cfg;
}

namespace {

// Writes `data` to a new file of mode 0600; fails when the file exists.
Error writeSecretFile(const fs::path& path, const std::string& data) {
  // O_EXCL makes an existing file an error instead of overwriting it, and the mode applies from
  // creation, so the content is never in a file with wider permissions.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Error::other(fmt::format("create {}: {}", path.string(), std::strerror(errno)));
  ssize_t n = ::write(fd, data.data(), data.size());
  bool ok = n == static_cast<ssize_t>(data.size());
  // close stands first so that the descriptor is released even after a short write.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    // A partial file left behind would be found at the next start and taken for the real one.
    fs::remove(path);
    return Error::other(fmt::format("write {}: {}", path.string(), std::strerror(errno)));
  }
  return {};
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The secret in the file, made first when the file is missing.
Result<std::string> secretIn(const fs::path& path) {
  if (auto s = readFile(path)) {
    // A shorter file is refused, not replaced: a new secret would invalidate the access tokens
    // signed with the old one.
    if (s->size() >= 32) return *s;
    return fail(
        Error::other(fmt::format("{} is damaged; remove it to make a new one", path.string())));
  }
  std::string fresh = base::randomBytes(32);
  if (Error e = writeSecretFile(path, fresh); !e.ok()) return fail(e);
  return fresh;
}

constexpr const char* kDefaultEmail = "dev@example.com";

// Returns the key kept in keyFile while the store still knows it, and otherwise makes a new one.
// The default user is reused if present; the organization is only considered when that user has
// just been made.
Result<std::string> defaultKey(Store& store, const fs::path& keyFile) {
  if (auto k = readFile(keyFile); k && !k->empty()) {
    // Cuts the newline that is written after the key below; with no line break, find_first_of
    // gives npos and the whole text stays.
    std::string key = k->substr(0, k->find_first_of("\r\n"));
    if (lookupKey(store, key)) return key;
    // The file has to go first, since writeSecretFile fails on one that exists.
    fs::remove(keyFile);  // a key from another database: make a new one
  }
  auto user = userByEmail(store, kDefaultEmail);
  if (!user) {
    auto made = createUser(store, kDefaultEmail, "Dev");
    if (!made) return fail(made.error());
    user = *made;
    if (!tenantBySlug(store, "acme")) {
      auto org = createOrg(store, "acme", "Acme", {user->id});
      if (!org) return fail(org.error());
    }
  }
  auto key = createKey(store, user->id, KeyKind::personal, "");
  if (!key) return fail(key.error());
  if (Error e = writeSecretFile(keyFile, *key + "\n"); !e.ok()) return fail(e);
  return *key;
}

}  // namespace

Result<Prepared> prepare(const Config& cfg) {
  fs::path dir = cfg.dataDir;
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return fail(Error::other(fmt::format("create {}: {}", dir.string(), ec.message())));
    // Only a folder made here gets owner-only permissions; an existing one keeps its mode.
    fs::permissions(dir, fs::perms::owner_all, ec);
  }
  auto secret = secretIn(dir / "signing-secret");
  if (!secret) return fail(secret.error());
  auto store = Store::Open((dir / "records.db").string());
  if (!store) return fail(store.error());
  auto server = std::make_unique<Server>(cfg, std::move(*store), *secret);
  // Must precede defaultKey, which looks up and creates records in this store.
  if (Error e = createSchemas(server->store()); !e.ok()) return fail(e);
  registerRoutes(*server);
  auto key = defaultKey(server->store(), dir / "default-key");
  if (!key) return fail(key.error());
  return Prepared{std::move(server), *key};
}

std::string startBanner(const std::string& base, const std::string& key) {
  // {0} is the server's base address, repeated in each line but the last; {1} is the key.
  return fmt::format(
      "quillo-emulator listening on {0}\n"
      "export QUILLO_API={0}\n"
      "export QUILLO_AUTH={0}/auth/realms/quillo\n"
      "export QUILLO_WEB={0}\n"
      "export QUILLO_GET={0}/releases\n"
      "export QUILLO_TOKEN={1}\n",
      base, key);
}

}  // namespace quillo::emulator
