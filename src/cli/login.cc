// The "login" command: the browser sign-in where a browser can be used, else the device one.
#include <fmt/format.h>

#include <cstdlib>

#include "base/quote.h"
#include "cli/cli.h"
#include "cli/login_browser.h"
#include "cli/login_device.h"

namespace quillo::cli {

// NOLINTNEXTLINE(performance-unnecessary-value-param): every command takes its words by value
Error cli::login(std::vector<std::string> args) {
  bool device = false;
  for (const auto& a : args) {
    if (a != "--device") return Error::other(fmt::format("login: unknown flag {}", base::quote(a)));
    device = true;
  }
  if (device || env.ssh) return loginDevice(*this);
  auto [done, err] = loginBrowser(*this);
  if (done) return err;
  *out << "Could not open a browser; using a code instead.\n";
  out->flush();
  return loginDevice(*this);
}

}  // namespace quillo::cli
