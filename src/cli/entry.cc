// The process entry: the cli is built from the environment, the command runs, the version
// notice gets its moment, and a failure is reported once, at the end.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "base/settings.h"
#include "base/terminal.h"
#include "cli/cli.h"
#include "cli/errors.h"
#include "cli/version_check.h"

namespace quillo::cli {
namespace {

std::string orBuiltIn(const std::string& v, std::string_view builtIn) {
  return !v.empty() ? v : std::string(builtIn);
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
  c.env = environment::fromProcess();
  c.api = orBuiltIn(c.env.api, settings::kAPI);
  c.auth = orBuiltIn(c.env.auth, settings::kAuth);
  c.web = orBuiltIn(c.env.web, settings::kWeb);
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
    report(std::cerr, err, c.env.color(STDERR_FILENO));
    return 1;
  }
  return 0;
}

}  // namespace quillo::cli
