// "pull" downloads a deploy of a site as one zip archive and unpacks it into a folder. The
// archive is the one answer of the service that is not JSON, so the request is made here, with
// the same headers and the same one renewal after a 401 as every other request.
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "api/paths.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/signal_cleanup.h"
#include "base/urlesc.h"
#include "cli/cli.h"
#include "cli/errors.h"
#include "cli/extract_zip.h"

namespace quillo::cli {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kPullUsage = "usage: quillo pull <site> [dir] [--deploy id] [--force]";
// A deploy's packs hold at most 2 GiB; its archive is no larger than that plus the zip's own
// records.
constexpr int64_t kMaxDownload = int64_t{4} << 30;
// Of a refusal, only this much is read to word the error.
constexpr size_t kMaxRefusal = 64 << 10;

// Whether `dir` holds any entry. A folder that does not exist is empty; one that can't be read
// for another reason is an error, since unpacking into it could not be checked.
Result<bool> hasEntries(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return false;
  if (ec)
    return fail(Error::other(fmt::format("cannot read the folder {}: {}", dir, ec.message())));
  return it != fs::directory_iterator();
}

}  // namespace

Error cli::pull(std::vector<std::string> args) {
  Error usage = Error::usage(std::string(kPullUsage));
  std::ostringstream silent;  // the parser's own messages are not shown; the usage line is
  base::FlagSet flags("pull", silent);
  std::string deployID;
  bool force = false;
  flags.stringVar(&deployID, "deploy", "", "pull this deploy instead of the live one");
  flags.boolVar(&force, "force", false, "extract into a folder that is not empty");
  auto words = base::parseInterspersed(flags, std::move(args));
  if (!words || words->empty() || words->size() > 2) return usage;
  // An empty folder word (an unset variable in a script) names no folder at all.
  if (words->size() == 2 && (*words)[1].empty()) return usage;
  const std::string site = (*words)[0];
  const std::string dir = words->size() == 2 ? (*words)[1] : "./" + site;

  auto full = hasEntries(dir);
  if (!full) return full.error();
  if (*full && !force) {
    return Error::other(fmt::format("{} is not empty: pick another folder, or use --force", dir));
  }

  auto tmp = base::TempFile::create("quillo-pull-*.zip");
  if (!tmp) return tmp.error();
  base::RemoveOnSignal removeOnSignal(tmp->path());  // an interrupted download leaves nothing

  std::map<std::string, std::string> query;  // sorted keys
  if (!deployID.empty()) query["deploy"] = deployID;
  if (!tenant.empty()) query["tenant_id"] = tenant;
  const std::string path = api::sitePath(site, "archive");
  net::Request req;
  req.url = api + path;
  if (!query.empty()) req.url += "?" + base::formEncode(query);
  req.headers.emplace_back("X-Quillo-Client", "quillo-cli/" + std::string(settings::kVersion));
  req.headers.emplace_back("Authorization", "");
  req.maxAnswer = kMaxRefusal;
  req.sink = std::make_shared<net::BodySink>(net::fileSink(tmp->fd(), kMaxDownload));

  for (int attempt = 1;; ++attempt) {
    req.headers.back().second = "Bearer " + bearer();
    auto resp = hc.send(req);
    if (!resp) return resp.error();
    if (resp->status == 401 && attempt == 1) {
      bool renewable = false;
      {
        std::lock_guard lock(mu);
        renewable = !viaKey && cred && !cred->Refresh.empty();
      }
      if (renewable) {
        if (Error e = freshen(Renew::now); !e.ok()) return e;
        continue;
      }
    }
    if (resp->status < 200 || resp->status > 299) {
      return Error::http(newHTTPError("GET", path, resp->status, resp->body,
                                      verbose ? WithBody::yes : WithBody::no));
    }
    break;
  }
  tmp->close();

  auto count = extractZip(tmp->path(), dir);
  if (!count) return count.error();
  *out << fmt::format("Pulled {} files into {}. Edit, then run: quillo deploy {} --site {}\n",
                      *count, dir, dir, site);
  return Error();
}

}  // namespace quillo::cli
