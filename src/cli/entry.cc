// The process entry: the cli is built from the environment, the command runs, the version
// notice gets its moment, and a failure is reported once, at the end.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "base/settings.h"
#include "base/terminal.h"
#include "cli/cli.h"
#include "cli/errors.h"
#include "cli/version_check.h"

namespace quillo::cli {
namespace {

std::string envOr(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

// A self-update leaves the replaced program beside the new one as "<exe>.old".
void removeOldExecutable() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  std::filesystem::remove(self.string() + ".old", ec);
}

}  // namespace

int runMain(int argc, char** argv) {
  cli c;
  c.api = envOr("QUILLO_API", settings::kAPI);
  c.auth = envOr("QUILLO_AUTH", settings::kAuth);
  c.web = envOr("QUILLO_WEB", settings::kWeb);
  c.out = &std::cout;
  c.errw = &std::cerr;
  c.outFd = STDOUT_FILENO;
  c.errFd = STDERR_FILENO;
  if (base::isTerminal(STDIN_FILENO)) c.in = &std::cin;

  removeOldExecutable();
  std::vector<std::string> words(argv + 1, argv + argc);
  auto wait = startCheck(c, words);
  Error err = c.run(words);
  std::cout.flush();
  wait();
  if (!err.ok()) {
    report(std::cerr, err, base::useColor(STDERR_FILENO));
    return 1;
  }
  return 0;
}

}  // namespace quillo::cli
