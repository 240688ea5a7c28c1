// The upload progress line: on an interactive terminal, one line that rewrites itself in place
// with the files and bytes sent so far, and is erased when the upload ends, so that the lines
// after it start clean. Scripts, CI jobs and "--json" runs get no callback and see nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "sitepack/upload.h"

namespace quillo::cli {

class cli;

// "Uploading 3/3 files, 10 KB / 10 KB".
std::string progressLine(int64_t bytes, int64_t totalBytes, int files, int totalFiles);

// What an upload is handed: the progress callback (empty when nothing is to be shown) and the
// closer to call once the upload has ended, successfully or not.
struct progressHooks {
  sitepack::ProgressFn callback;
  std::function<void()> close;
};

// The hooks for writing to `w`: a callback only when `asJSON` is off, CI is unset or empty, and
// `w` is the output or error stream of `c` backed by a terminal. The callback draws at most ten
// times a second, always the first and the completing snapshot; it runs under the upload's lock
// and keeps no lock of its own.
progressHooks progress(cli& c, std::ostream& w, bool asJSON);

// The same with every outside fact given: whether to show at all, and the clock.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
progressHooks progressTo(std::ostream& w, bool show, Clock now = {});

}  // namespace quillo::cli
