/*
 * Draws the upload line and erases it again. progress decides whether to show it, and progressTo
 * builds two hooks that share one State and refer to the writer, which must outlive them.
 */
#include "cli/progress.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>

#include "base/bytes.h"
#include "base/terminal.h"
#include "cli/cli.h"

namespace quillo::cli {

std::string progressLine(int64_t bytes, int64_t totalBytes, int files, int totalFiles) {
  return "Uploading " + std::to_string(files) + "/" + std::to_string(totalFiles) + " files, " +
         base::fmtBytes(bytes) + " / " + base::fmtBytes(totalBytes);
}

progressHooks progressTo(std::ostream& w, bool show, Clock now) {
  // The closer does nothing here but is still callable, so callers need no check.
  if (!show) return {{}, [] {}};
  if (!now) now = [] { return std::chrono::steady_clock::now(); };
  struct State {
    std::optional<std::chrono::steady_clock::time_point> last;
    bool printed = false;
  };
  auto st = std::make_shared<State>();
  progressHooks h;
  h.callback = [&w, st, now](const sitepack::Progress& p) {
    auto t = now();
    // A snapshot 40 ms after the last drawn one is dropped unless all bytes are sent. `last` moves
    // only on a draw, so dropped snapshots do not extend the wait.
    if (st->last && t - *st->last < std::chrono::milliseconds(100) && p.Bytes < p.TotalBytes) {
      return;
    }
    st->last = t;
    st->printed = true;
    w << "\r\x1b[2K" << progressLine(p.Bytes, p.TotalBytes, p.Files, p.TotalFiles) << std::flush;
  };
  h.close = [&w, st] {
    if (st->printed) w << "\r\x1b[2K" << std::flush;
  };
  return h;
}

progressHooks progress(cli& c, std::ostream& w, bool asJSON) {
  int fd = &w == c.out ? c.outFd : &w == c.errw ? c.errFd : -1;
  bool show = !asJSON && !c.env.ci && fd >= 0 && base::isTerminal(fd);
  return progressTo(w, show);
}

}  // namespace quillo::cli
