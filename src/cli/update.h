// The pieces of "update" that stand on their own: the build's file name in a release, the
// reading of a release's SHA256SUMS, and the swap of the new program into place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillo::cli {

// The operating system and processor this program was compiled for ("linux", "amd64").
std::string_view buildOS();
std::string_view buildArch();
// This build's file in a release: "quillo_<os>_<processor>" ("quillo_linux_amd64").
std::string buildName();

// The lower-case checksum that `sums` (lines of "<hex> <name>" or "<hex> *<name>") gives for
// `name`; a later line for the same name wins. nullopt when no line names it.
std::optional<std::string> expectedChecksum(std::string_view sums, std::string_view name);

// Puts `fresh` in place of `exe`, keeping the old program as "<exe>.old". When the second rename
// fails, the old program is put back and that rename's error is returned.
Error swapAside(const std::filesystem::path& fresh, const std::filesystem::path& exe);

}  // namespace quillo::cli
