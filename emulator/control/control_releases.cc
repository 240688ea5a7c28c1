// The control surface's part for release downloads (registered only with --control): puts files
// into the releases folder, as a release would publish them.
//
//   POST /_control/releases {"files"?: {"<version>/<name>": base64 content, ...},
//                            "latest"?: text of the latest file} -> {}
// Every file is written whole; a name outside the layout of releases.h is refused.
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/files.h"
#include "emulator/control/control.h"
#include "emulator/core/errors.h"
#include "emulator/routes/routes.h"
#include "emulator/serve/releases.h"

namespace quillo::emulator {

namespace {

void releases(Server& s, const nlohmann::json& body, httplib::Response& res) {
  auto dir = releasesFolder(s.config());
  std::vector<std::pair<std::string, std::string>> files;
  if (body.contains("files")) {
    if (!body["files"].is_object()) return controlRefuse(res, 400, "\"files\" must be an object");
    for (const auto& [name, content] : body["files"].items()) {
      if (!releasePath(name)) return controlRefuse(res, 400, "not a release file name: " + name);
      auto bytes =
          content.is_string() ? base::base64Decode(content.get<std::string>()) : std::nullopt;
      if (!bytes) return controlRefuse(res, 400, "the content of " + name + " is not base64");
      files.emplace_back(name, std::move(*bytes));
    }
  }
  if (body.contains("latest")) {
    if (!body["latest"].is_string()) return controlRefuse(res, 400, "\"latest\" must be text");
    files.emplace_back("latest", body["latest"].get<std::string>());
  }
  for (const auto& [name, bytes] : files) {
    auto path = dir / name;
    Error e = base::makeDirs(path.parent_path(), 0755);
    if (e.ok()) e = base::writeFileAtomic(path, bytes, 0644);
    if (!e.ok()) return controlRefuse(res, 500, e.text());
  }
  answer(res, nlohmann::json::object());
}

}  // namespace

void registerReleaseControl(Server& s) {
  controlRoute(s, "/_control/releases", releases);
}

}  // namespace quillo::emulator
