// The release downloads, laid out as scripts/release writes them and as the client reads them
// below QUILLO_GET (the emulator's /releases):
//   latest                  the newest version, as plain text
//   install.sh              the install script
//   <version>/SHA256SUMS    the checksum list of that version
//   <version>/<build file>  the program for one system and processor
// They come from the releases folder: --releases DIR, or "releases" in the data folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "emulator/core/server.h"

namespace quillo::emulator {

std::filesystem::path releasesFolder(const Config& cfg);

// True for a path inside the releases folder that may be served or written: one or two
// segments of letters, digits, ".", "_" and "-", none starting with "." or "-".
bool releasePath(std::string_view rel);

}  // namespace quillo::emulator
