// The daily check for a newer release. At most once a day a background thread asks the release
// downloads address for the newest version and stores the answer in a small cache file; after
// the command, one notice line on the error stream tells of a newer release, from the cache.
// Nothing here ever stops a command or prints an error.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timefmt.h"
#include "cli/environment.h"
#include "net/http.h"

namespace quillo::cli {

class cli;

// The cache record, stored as {"checked": RFC 3339, "latest": text}.
struct updateCache {
  base::Time Checked;  // when the last network check started; zero when none did
  std::string Latest;  // the newest release a check found; empty when none ever did
};

// The record in the file, or an empty one when the file is missing or broken.
updateCache readCache(const std::filesystem::path& file);
// Writes the record whole (folder 0755, file 0644).
Error writeCache(const std::filesystem::path& file, const updateCache& rec);

// The trimmed body of a GET of `url`, at most `limit` bytes of it, within `timeout` (empty: the
// client's own limit). A status other than 200 is the error "GET <url>: <status>"; a transport
// failure is returned as it is.
Result<std::string> fetchText(const net::Client& hc, const std::string& url, size_t limit,
                              std::optional<std::chrono::milliseconds> timeout);

// The newest released version that `getURL`/latest names; an answer that is not x.y.z is the
// error "<getURL>/latest says <quoted text>, not a version".
Result<std::string> latest(const net::Client& hc, const std::string& getURL,
                           std::optional<std::chrono::milliseconds> timeout);

// Whether the notice may run for this command line (the words after the program name): never in
// a development build (`dev`), with QUILLO_NO_UPDATE_CHECK=1 or CI set, for help, version, mcp
// and update, nor with --json.
bool noticeWanted(const std::vector<std::string>& args, const environment& env, bool dev);

// How the finishing action ended: the check was over (or never ran), or the wait gave up while
// the background request is still live, in which case the process must end without running
// exit handlers (they would tear down the HTTP library under that request).
enum class checkEnd { settled, abandoned };

// Starts the check when wanted and gives the finishing action, which waits at most 400 ms for
// the result and then may print the notice line to `errw` of `c`. The background thread owns
// its data and never touches `c`; only the finishing action writes to `c`'s error stream.
std::function<checkEnd()> startCheck(cli& c, const std::vector<std::string>& words);

}  // namespace quillo::cli
