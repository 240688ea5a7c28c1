// The process entry: the cli is built from the environment, the command runs, the version
// notice gets its moment, and a failure is reported once, at the end.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "base/process_end.h"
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
void removeOldExecutable(const cli& c) {
  auto self = c.executable();
  if (!self) return;
  std::error_code ec;
  std::filesystem::remove(*self + ".old", ec);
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

  removeOldExecutable(c);
  std::vector<std::string> words(argv + 1, argv + argc);
  auto wait = startCheck(c, words);
  Error err = c.run(words);
  std::cout.flush();
  bool checkLive = wait() == checkEnd::abandoned;
  int status = 0;
  if (!err.ok()) {
    report(std::cerr, err, c.env.color(STDERR_FILENO));
    status = 1;
  }
  // Ended without exit handlers: a version check, or an MCP call the server gave up waiting
  // for, may still be in flight on its own thread, and would otherwise meet the HTTP and TLS
  // libraries being torn down under it. What the command kept (cli::kept) goes with it.
  if (checkLive || c.abandoned) std::_Exit(base::endProcess(status));
  return base::endProcess(status);
}

}  // namespace quillo::cli
