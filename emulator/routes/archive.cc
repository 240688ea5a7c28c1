// The deploy archive: GET /v1/quillo/sites/{site}/archive[?deploy=ID] answers one zip of the
// deploy's files (the live deploy unless one is named), built from the stored contents. A deploy
// that is not ready has no complete content and is refused. The control surface can put given
// bytes in place of a site's archive, so tests can hand the client hostile zips.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "base/encoding.h"
#include "emulator/core/auth.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/deploys.h"
#include "emulator/records/objects.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace fs = std::filesystem;

fs::path forcedArchivePath(Server& s, const std::string& siteID) {
  return fs::path(s.config().dataDir) / "archives" / (siteID + ".zip");
}

namespace {

// An archive file that goes away when the answer has been sent.
struct Staged {
  fs::path path;
  bool remove = true;
  ~Staged() {
    std::error_code ec;
    if (remove) fs::remove(path, ec);
  }
};

// Writes the deploy's files into a new zip under the data folder; its path.
Result<fs::path> buildArchive(Server& s, const std::vector<DeployFile>& files) {
  fs::path dir = fs::path(s.config().dataDir) / "tmp";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path out = dir / ("archive-" + base::randomHex(8) + ".zip");
  if (files.empty()) {
    // libzip writes no file for an archive without entries: the end record alone.
    std::string empty("PK\x05\x06", 4);
    empty.resize(22, '\0');
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(Error::other("create " + out.string()));
    bool ok = ::write(fd, empty.data(), empty.size()) == static_cast<ssize_t>(empty.size());
    ::close(fd);
    if (!ok) return fail(Error::other("write " + out.string()));
    return out;
  }
  int err = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (za == nullptr) return fail(Error::other(fmt::format("zip_open {}: {}", out.string(), err)));
  for (const DeployFile& f : files) {
    auto blob = blobFile(s, f.sha256);
    zip_source_t* src = blob ? zip_source_file(za, blob->c_str(), 0, -1) : nullptr;
    zip_int64_t idx = src ? zip_file_add(za, f.path.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      if (src) zip_source_free(src);
      zip_discard(za);
      return fail(Error::other("the content of " + f.path + " is not held"));
    }
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(0100644) << 16);
  }
  if (zip_close(za) != 0) {
    std::string why = zip_strerror(za);
    zip_discard(za);
    return fail(Error::other("zip_close: " + why));
  }
  return out;
}

// Answers the file's bytes as application/zip, streamed; `staged` is dropped when done.
void sendFile(httplib::Response& res, const fs::path& path, std::shared_ptr<Staged> staged) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  int fd = ec ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  res.set_content_provider(
      size, "application/zip",
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buf[64 << 10];
        ssize_t n = ::pread(*file, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
        if (n <= 0) return false;
        return sink.write(buf, static_cast<size_t>(n));
      },
      [file, staged = std::move(staged)](bool) {});
}

void archive(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  auto site = requireSite(s, call->tenant, req.matches[1], res);
  if (!site) return;
  std::error_code ec;
  if (fs::path forced = forcedArchivePath(s, site->id); fs::exists(forced, ec)) {
    auto keep = std::make_shared<Staged>(Staged{forced, false});
    return sendFile(res, forced, keep);
  }
  std::string deployID = req.has_param("deploy") ? req.get_param_value("deploy") : "";
  if (deployID.empty()) deployID = site->liveDeployID;
  if (deployID.empty()) {
    return refuse(
        res, 404, "QLX-DEPLOY-404",
        fmt::format("The site {} has no live deploy. Name one with --deploy.", quote(site->name)));
  }
  auto d = deployOf(s.store(), site->id, deployID);
  if (!d) {
    return refuse(res, 404, "QLX-DEPLOY-404",
                  fmt::format("The deploy {} of the site {} wasn't found.", quote(deployID),
                              quote(site->name)));
  }
  if (d->state != "STATE_READY") {
    return refuse(res, 409, "QLX-DEPLOY-NOT-READY",
                  fmt::format("The deploy {} is not ready, so it has no content to download.",
                              quote(deployID)));
  }
  auto built = buildArchive(s, deployFiles(s.store(), d->id));
  if (!built) {
    std::fprintf(stderr, "archive of %s: %s\n", deployID.c_str(), built.error().text().c_str());
    return refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
  }
  sendFile(res, *built, std::make_shared<Staged>(Staged{*built, true}));
}

}  // namespace

void registerArchive(Server& s) {
  s.get("/v1/quillo/sites/([^/]+)/archive",
        [&s](const auto& req, auto& res) { archive(s, req, res); });
}

}  // namespace quillo::emulator
