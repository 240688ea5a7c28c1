// Unpacking a downloaded deploy archive into a folder. The archive comes from the network, so
// every entry name is checked before anything is written: nothing lands outside the target
// folder, nothing is written through a symbolic link already inside it, and the number of
// entries and the unpacked size are bounded.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace quillo::cli {

struct ZipLimits {
  int64_t maxEntries = 100000;          // a deploy holds at most 20,000 files
  int64_t maxBytes = int64_t{4} << 30;  // a deploy's packs hold at most 2 GiB
};

// Unpacks the zip at `zipPath` into `dir` (created with its parents when missing, mode 0755) and
// gives the number of regular files written. Folders are created 0755 and files 0644, whatever
// the archive says; links, devices, pipes and sockets are skipped and not counted; an existing
// file of the same name is truncated and rewritten. The first failure stops the unpacking and
// files written before it stay; the error says so.
Result<int> extractZip(const std::filesystem::path& zipPath, const std::filesystem::path& dir,
                       const ZipLimits& limits = {});

}  // namespace quillo::cli
