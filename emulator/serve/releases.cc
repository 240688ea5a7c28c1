// GET /releases/<path>: the files of the releases folder, named as releases.h describes. Any
// other name, and a name with no file behind it, is a plain 404.
#include "emulator/serve/releases.h"

#include <fstream>
#include <sstream>

#include "emulator/routes/routes.h"

namespace quillo::emulator {

namespace fs = std::filesystem;

fs::path releasesFolder(const Config& cfg) {
  return cfg.releasesDir.empty() ? fs::path(cfg.dataDir) / "releases" : fs::path(cfg.releasesDir);
}

bool releasePath(std::string_view rel) {
  int segments = 0;
  while (true) {
    size_t slash = rel.find('/');
    std::string_view seg = rel.substr(0, slash);
    // An empty segment comes from a leading, doubled or trailing slash, and the dot rule also
    // turns down "..".
    if (seg.empty() || seg.front() == '.' || seg.front() == '-') return false;
    for (char c : seg) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
      if (!ok) return false;
    }
    // For a/b/c the third segment makes the count 3, so the path is refused.
    if (++segments > 2) return false;
    if (slash == std::string_view::npos) return true;
    rel.remove_prefix(slash + 1);
  }
}

void registerReleases(Server& s) {
  s.get("/releases/(.+)", [&s](const httplib::Request& req, httplib::Response& res) {
    std::string rel = req.matches[1];
    fs::path file = releasesFolder(s.config()) / rel;
    std::error_code ec;
    // The name is checked first, so a refused one never reaches the disk. With the error code
    // passed in, a failed lookup gives false instead of throwing.
    if (!releasePath(rel) || !fs::is_regular_file(file, ec)) {
      res.status = 404;
      res.set_content("404 page not found\n", "text/plain");
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // This catches a file that could not be opened. An empty file sets the failure on the output
    // stream instead, so it is still served, with an empty body.
    if (!in) {
      res.status = 500;
      res.set_content("cannot read " + rel + "\n", "text/plain");
      return;
    }
    // These names are sent as text; every other file goes out as plain bytes.
    bool text = rel == "latest" || rel == "install.sh" || rel.ends_with("/SHA256SUMS");
    res.set_content(body.str(), text ? "text/plain; charset=utf-8" : "application/octet-stream");
  });
}

}  // namespace quillo::emulator
