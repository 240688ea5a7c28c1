// The pack upload: the missing content of a deploy is packed (sitepack/pack.h) and each pack is
// sent with one PUT to its pre-signed address, four at a time, started in pack order, while the
// later packs are still being built. The addresses carry their own authorisation: nothing of the
// user's credentials goes with them. Pack files are removed from disk when the upload ends,
// whatever the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "net/http.h"
#include "sitepack/file.h"
#include "sitepack/pack.h"

namespace quillo::sitepack {

// A snapshot of an upload.
struct Progress {
  int64_t Bytes = 0;  // pack bytes read for sending so far, all packs together
  // The sum of the pack sizes. While packs are still being built: the sizes of the built ones
  // plus a bound of the rest (their raw content with its headers and index records), a figure
  // that only falls, never below Bytes, and is exact once the last pack is built.
  int64_t TotalBytes = 0;
  int Files = 0;       // an estimate of the files sent so far
  int TotalFiles = 0;  // the sum of the pack entry counts (distinct missing contents)
};

// Called under the upload's lock, one call at a time, from the upload threads; must be quick.
// Bytes and Files never decrease between calls.
using ProgressFn = std::function<void(const Progress&)>;
// Called with the number of bytes just read from a pack for sending.
using ByteFn = std::function<void(int64_t n)>;

inline constexpr int kUploadSlots = 4;

// Builds the packs of `missing` from `files` and uploads pack i to `urls[i]`. Returns the packs'
// SHA-256 hashes in pack order. Fails with BuildPacks' errors, with "deploy needs N packs, the
// server offered M (deploy is over the 1 GB limit)" before sending anything, or with the error
// of the lowest-numbered failed pack once every pack was attempted; a build failure half-way is
// reported as the build's (nothing more is sent after it). `progress` may be empty; then no
// bytes are counted.
Result<std::vector<std::string>> UploadProgress(const net::Client& hc,
                                                const std::vector<File>& files,
                                                const std::vector<std::string>& missing,
                                                const ProgressFn& progress,
                                                const std::vector<std::string>& urls);

// The same with the pack building steered (tests use it to get many small packs) and a way to
// stop it: with `opts.stop` the building and every transfer end early with stopped().
Result<std::vector<std::string>> UploadProgress(
    const net::Client& hc, const std::vector<File>& files, const std::vector<std::string>& missing,
    const ProgressFn& progress, const std::vector<std::string>& urls, const BuildOptions& opts);

// Sends one pack with PUT to `url`, streamed from its file, with only the headers
// Content-Type: application/octet-stream and If-None-Match: *. A status of 200 to 299 or 412
// (already stored) is success; any other fails with "upload pack: <code> <reason>". Once `stop`
// says so, the transfer is broken off and fails with stopped(). A failure to read the pack
// (a deployed file that changed while packing, sitepack/pack_source.h) is returned as it is.
// `onBytes` and `stop` may be empty.
Error putPack(const net::Client& hc, const std::string& url, const PackFile& pack,
              const ByteFn& onBytes, const StopFn& stop = {});

}  // namespace quillo::sitepack
