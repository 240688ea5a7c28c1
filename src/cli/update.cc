// The "update" command: replaces the running program with a published release after checking
// it against the release's SHA256SUMS.
#include "cli/update.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include <fmt/format.h>

#include "base/files.h"
#include "base/flags.h"
#include "base/quote.h"
#include "base/settings.h"
#include "base/signal_cleanup.h"
#include "base/strings.h"
#include "cli/cli.h"
#include "cli/version_check.h"
#include "clivers/clivers.h"
#include "sitepack/sha256.h"

namespace quillo::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage = "usage: quillo update [--version X] [--check]";
constexpr size_t kSumsLimit = 1 << 20;                // SHA256SUMS: 1 MiB
constexpr int64_t kDownloadLimit = int64_t{1} << 29;  // the program itself: 512 MiB

// Asks about the folder itself, after a failed create, to choose the wording of the error. errno
// is read only once access has failed, as it means nothing after a success. Other causes, such as
// a missing folder (ENOENT), give false, and the caller then keeps its first error.
bool lacksPermission(const fs::path& dir) {
  return ::access(dir.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

}  // namespace

std::string_view buildOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

std::string_view buildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "unknown";
#endif
}

// The result is used twice in replace: as the name to look for in SHA256SUMS and as the last part
// of the download address. It must therefore equal the published file name to the letter. A
// platform reported as "unknown" stops there unless the list names such a file.
std::string buildName() {
  std::string name = fmt::format("quillo_{}_{}", buildOS(), buildArch());
  if (buildOS() == "windows") name += ".exe";
  return name;
}

std::optional<std::string> expectedChecksum(std::string_view sums, std::string_view name) {
  std::optional<std::string> want;
  while (!sums.empty()) {
    size_t nl = sums.find('\n');
    // On a last line without a newline `nl` is npos, and substr then takes all that is left.
    std::string_view line = base::trimSpace(sums.substr(0, nl));
    sums = nl == std::string_view::npos ? std::string_view() : sums.substr(nl + 1);
    size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    std::string_view rest = line.substr(gap + 1);
    // Skips the second blank or the binary-mode star: for "ab12 *quillo_linux_amd64" `rest` goes
    // from "*quillo_linux_amd64" to the bare name. If nothing but such characters is left, the
    // search gives npos, and min cuts that to the length because remove_prefix must not go past
    // the end.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t*"), rest.size()));
    // The whole name must match, so "quillo_linux_amd64.sig" does not count. The loop goes on
    // after a match, which is how a later line wins.
    if (rest == name) want = base::toLower(line.substr(0, gap));
  }
  return want;
}

// Works by renames alone, so `fresh` must lie on the same file system as `exe`; replace sees to
// that by creating its temporary file in the program's own folder.
Error swapAside(const fs::path& fresh, const fs::path& exe) {
  fs::path aside = exe;
  aside += ".old";
  std::error_code ec;
  fs::remove(aside, ec);  // an old one left behind; failing that, the rename below tells
  // Between the two renames the program's path is empty; an interrupt there would leave no
  // program at all, so it waits until both are done.
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  Error err;
  if (::rename(exe.c_str(), aside.c_str()) != 0) {
    err = base::sysError("rename", exe, errno);
  } else if (::rename(fresh.c_str(), exe.c_str()) != 0) {
    // The error is built before the old program is moved back, since that rename may overwrite
    // errno.
    err = base::sysError("rename", fresh, errno);
    (void)::rename(aside.c_str(), exe.c_str());
  }
  // Puts back the caller's mask instead of just unblocking, so a signal the caller had blocked
  // stays blocked. A SIGINT or SIGTERM left pending on this thread takes effect from here on, when
  // the renames are over.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return err;
}

Result<std::string> cli::executable() const {
  if (!exe.empty()) return exe;
  std::error_code ec;
  // Resolves links, so the swap acts on the real file and not on a link to it; the Homebrew test
  // in update relies on the resolved path too.
  fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) return fail(Error::other("cannot find this program's own path: " + ec.message()));
  return self.string();
}

// Takes the steps from the least costly to the one that changes something: the checksum list, this
// build's line in it, a writable temporary file, the download, the comparison, and only then the
// swap. A failure before the swap leaves the installed program as it was. For version 0.0.8 the
// list is read from "<base>/0.0.8/SHA256SUMS".
Error cli::replace(const std::string& exePath, const std::string& version) {
  std::string folder = getURL() + "/" + version + "/";
  auto sums = fetchText(hc, folder + "SHA256SUMS", kSumsLimit, std::nullopt);
  if (!sums) {
    return Error::wrap(
        fmt::format("version {} is not published ({})", version, sums.error().text()),
        sums.error());
  }
  std::string name = buildName();
  auto want = expectedChecksum(*sums, name);
  if (!want) {
    return Error::other(
        fmt::format("version {} has no build for {}/{}", version, buildOS(), buildArch()));
  }

  // Being in the program's folder also shows a missing write permission before the download
  // starts.
  fs::path dir = fs::path(exePath).parent_path();
  auto tmp = base::TempFile::create(".quillo-update-*", dir);
  if (!tmp) {
    if (lacksPermission(dir)) {
      return Error::other(fmt::format(
          "no permission to write in {}. Run it with sudo (sudo quillo update), or reinstall: {}",
          dir.string(), settings::kInstall));
    }
    return tmp.error();
  }
  // From here on the temporary file goes away with `tmp` unless the swap takes it, and with the
  // process if an interrupt ends it first.
  base::RemoveOnSignal interrupted(tmp->path());
  sitepack::Sha256 hash;
  auto sink = std::make_shared<net::BodySink>(net::fileSink(tmp->fd(), kDownloadLimit));
  // The original writer is copied out first; if the new one called sink->write, it would call
  // itself. Each piece is hashed on its way to the file, so the file need not be read again.
  // `hash` is captured by reference and has to outlive the send.
  auto toFile = sink->write;
  sink->write = [&hash, toFile](std::string_view piece) {
    hash.update(piece);
    return toFile(piece);
  };
  // Sent straight through `hc`, not do_, so no Authorization header is added here.
  net::Request req;
  req.url = folder + name;
  req.sink = sink;
  auto resp = hc.send(req);
  if (!resp) return resp.error();
  // Exactly 200, not any 2xx as for the API: a 204 or 206 would not carry the whole program.
  if (resp->status != 200) {
    return Error::other(fmt::format("download {}: {}", req.url, resp->status));
  }
  // Flushed before the rename, so that a crash soon after cannot leave the program's name on data
  // that never reached the disk. It also brings out write errors that were held back until now.
  if (::fsync(tmp->fd()) != 0) return base::sysError("write", tmp->path(), errno);
  tmp->close();

  std::string got = hash.hex();
  if (got != *want) {
    return Error::other(
        fmt::format("the download does not match SHA256SUMS (got {}, want {}); nothing was changed",
                    got, *want));
  }
  // Done before the swap, so the program's path never names a file that cannot be run.
  if (::chmod(tmp->path().c_str(), 0755) != 0) return base::sysError("chmod", tmp->path(), errno);
  if (Error e = swapAside(tmp->path(), exePath); !e.ok()) return e;
  tmp->release();
  return {};
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): every command takes its words by value
Error cli::update(std::vector<std::string> args) {
  std::string version;
  bool check = false;
  std::ostream quiet(nullptr);  // the flag parser prints nothing here
  base::FlagSet fs("update", quiet);
  fs.stringVar(&version, "version", "", "install `version` instead of the latest");
  fs.boolVar(&check, "check", false, "only tell whether a newer release exists");
  if (Error e = fs.parse(args); !e.ok() || !fs.args().empty())
    return Error::usage(std::string(kUsage));

  // Accepts "v0.0.8" as "0.0.8". The version becomes part of the download address, so only the
  // release form gets past the next check.
  if (version.starts_with('v')) version.erase(0, 1);
  if (!version.empty() && !clivers::IsRelease(version)) {
    return Error::other(fmt::format("bad version {}: use the form 0.0.8", base::quote(version)));
  }
  std::string target = version;
  if (target.empty()) {
    auto newest = latest(hc, getURL(), std::nullopt);
    if (!newest) {
      return Error::wrap("could not look up the latest version: " + newest.error().text(),
                         newest.error());
    }
    target = *newest;
  }
  const std::string current(settings::kVersion);

  // Answered before the development-build test, so such a build can ask too. With --version the
  // comparison is with that version, not with the latest.
  if (check) {
    if (clivers::Less(current, target)) {
      *out << fmt::format("quillo {} is installed, {} is out. Run: quillo update\n", current,
                          target);
    } else {
      *out << fmt::format("quillo {} is up to date\n", current);
    }
    return {};
  }
  if (isDev()) return Error::other("this is a development build; rebuild it instead of updating");
  if (target == current) {
    *out << fmt::format("quillo {} is up to date\n", current);
    return {};
  }
  // Only without --version: if 0.0.9 is installed and the latest is 0.0.8, nothing happens, while
  // --version 0.0.8 goes on and installs the older one.
  if (version.empty() && clivers::Less(target, current)) {
    *out << fmt::format("quillo {} is newer than the latest release ({}); nothing to do\n", current,
                        target);
    return {};
  }

  auto path = executable();
  if (!path) return path.error();
  // Only this copy gets forward slashes, for the test; the message and the swap use the path as
  // found.
  std::string slashed = *path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.find("/Cellar/") != std::string::npos) {
    return Error::other(fmt::format(
        "{} looks installed by Homebrew; update it there (brew upgrade quillo)", *path));
  }
  if (Error e = replace(*path, target); !e.ok()) return e;
  *out << fmt::format("quillo updated {} → {}\n", current, target);
  return {};
}

}  // namespace quillo::cli
