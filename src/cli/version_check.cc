#include "cli/version_check.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/files.h"
#include "base/json.h"
#include "base/quote.h"
#include "base/settings.h"
#include "base/strings.h"
#include "cli/cli.h"
#include "clivers/clivers.h"

namespace quillo::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kCheckEvery = 24h;
constexpr auto kCheckTimeout = 2s;
constexpr auto kWaitAtExit = 400ms;
constexpr size_t kLatestLimit = 64;
constexpr int64_t kMaxCacheFile = 64 << 10;  // the cache is a few dozen bytes

// A check less than a day old. A check time more than a day ahead comes from a clock that was
// wrong and counts as stale; otherwise such a cache would silence the check for good.
bool fresh(const base::Time& checked, const base::Time& now) {
  if (checked.isZero()) return false;
  auto age = now.since(checked);
  return age <= kCheckEvery && age >= -kCheckEvery;
}

void printNotice(std::ostream& errw, const std::string& newest) {
  if (clivers::Less(settings::kVersion, newest)) {
    errw << fmt::format("A new quillo is out ({} → {}). Run: quillo update\n", settings::kVersion,
                        newest);
  }
}

// What the background thread hands to the finishing action: `rec` is written once, under the
// lock, together with `done`; the finishing action reads it only after seeing `done`.
struct checkState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool writing = false;    // the thread is writing the cache file
  bool abandoned = false;  // the finishing action gave up; the thread must not start writing
  updateCache rec;
};

// The background thread, detached if it is still held when the process ends without waiting.
struct checkThread {
  std::thread t;
  ~checkThread() {
    if (t.joinable()) t.detach();
  }
};

}  // namespace

updateCache readCache(const fs::path& file) {
  updateCache rec;
  auto text = base::readRegularFile(file, kMaxCacheFile);
  if (!text || !*text) return rec;
  auto doc = base::parseJSON(**text);
  if (!doc || !doc->is_object()) return rec;
  std::string checked, newest;
  base::JsonReader r(*doc);
  r.text("checked", checked);
  r.text("latest", newest);
  if (!r.error().ok()) return rec;
  // A time that does not read makes the whole record unreadable, not only its time.
  if (const base::Json* when = r.find("checked"); when != nullptr && !when->is_null()) {
    auto t = base::Time::parseRFC3339(checked);
    if (!t) return rec;
    rec.Checked = *t;
  }
  rec.Latest = newest;
  return rec;
}

Error writeCache(const fs::path& file, const updateCache& rec) {
  if (Error e = base::makeDirs(file.parent_path(), 0755); !e.ok()) return e;
  base::Json doc = base::Json::object();
  doc["checked"] = rec.Checked.rfc3339();
  doc["latest"] = rec.Latest;
  return base::writeFileAtomic(file, base::encodeJSON(doc), 0644);
}

Result<std::string> fetchText(const net::Client& hc, const std::string& url, size_t limit,
                              std::optional<std::chrono::milliseconds> timeout) {
  net::Request req;
  req.url = url;
  req.timeout = timeout;
  req.maxAnswer = limit;
  auto resp = hc.send(req);
  if (!resp) return fail(resp.error());
  if (resp->status != 200) return fail(Error::other(fmt::format("GET {}: {}", url, resp->status)));
  return std::string(base::trimSpace(resp->body));
}

Result<std::string> latest(const net::Client& hc, const std::string& getURL,
                           std::optional<std::chrono::milliseconds> timeout) {
  auto text = fetchText(hc, getURL + "/latest", kLatestLimit, timeout);
  if (!text) return text;
  if (!clivers::IsRelease(*text)) {
    return fail(
        Error::other(fmt::format("{}/latest says {}, not a version", getURL, base::quote(*text))));
  }
  return text;
}

bool noticeWanted(const std::vector<std::string>& args, const environment& env, bool dev) {
  if (dev || env.noUpdateCheck || env.ci) return false;
  if (args.empty()) return false;
  for (std::string_view quiet : {"-h", "help", "--help", "mcp", "update", "version", "--version"}) {
    if (args.front() == quiet) return false;
  }
  for (const auto& a : args) {
    if (a == "--json" || a == "--json=true") return false;
  }
  return true;
}

fs::path cli::cacheFile() const {
  if (!cacheDir.empty()) return fs::path(cacheDir) / "update.json";
  auto dir = env.cacheDir();
  if (!dir) return {};
  return *dir / "quillo" / "update.json";
}

std::function<checkEnd()> startCheck(cli& c, const std::vector<std::string>& words) {
  auto nothing = [] { return checkEnd::settled; };
  if (!noticeWanted(words, c.env, isDev())) return nothing;
  fs::path file = c.cacheFile();
  if (file.empty()) return nothing;

  std::ostream* errw = c.errw;
  updateCache rec = readCache(file);
  if (fresh(rec.Checked, base::Time::now())) {
    return [errw, newest = rec.Latest] {
      if (errw != nullptr) printNotice(*errw, newest);
      return checkEnd::settled;
    };
  }

  auto state = std::make_shared<checkState>();
  auto worker = std::make_shared<checkThread>();
  try {
    worker->t = std::thread([state, file, getURL = c.getURL(), r = rec]() mutable {
      r.Checked = base::Time::now();
      {
        net::Client own;  // not the command's client: this one may outlive the command
        if (auto newest = latest(own, getURL, kCheckTimeout)) r.Latest = *newest;
      }
      {
        // Too late: the process is ending, and a write cut off by its end would leave the
        // temporary file behind. The cache stays as it was, so the next run checks again.
        std::lock_guard lock(state->mu);
        if (state->abandoned) return;
        state->writing = true;
      }
      (void)writeCache(file, r);  // a cache that cannot be written only means another check
      std::lock_guard lock(state->mu);
      state->rec = std::move(r);
      state->done = true;
      state->cv.notify_all();
    });
  } catch (const std::system_error&) {
    return nothing;  // no thread, no check
  }

  return [state, worker, errw] {
    std::unique_lock lock(state->mu);
    bool inTime = state->cv.wait_for(lock, kWaitAtExit, [&] { return state->done; });
    if (!inTime && !state->writing) {
      state->abandoned = true;
      worker->t.detach();
      return checkEnd::abandoned;  // the request is still out
    }
    // A write already begun is short: it finishes whole, but past the limit nothing is shown.
    state->cv.wait(lock, [&] { return state->done; });
    lock.unlock();
    worker->t.join();  // its last steps done before the process's exit handlers run
    if (inTime && errw != nullptr) printNotice(*errw, state->rec.Latest);
    return checkEnd::settled;
  };
}

}  // namespace quillo::cli
