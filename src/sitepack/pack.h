// The pack builder: the missing content of a deploy becomes a few pack files, each entry stored
// raw or as one Brotli stream, each pack closed by an index and named by its own SHA-256 (the
// format: sitepack/pack_format.h and docs/pack-format.md).
//
// The builder lays the entries out on the caller's thread while a pool of workers compresses the
// compressible entries ahead of it and a thread of each pack copies the big raw entries into the
// room left for them, and it hands each pack over the moment its layout is sealed, so that its
// hash and upload follow the copies and later packs are written meanwhile (StreamPacks). The packs
// are byte for byte those of the one-entry-at-a-time algorithm, and a failed build reports what
// that algorithm would have: the decisions and the order depend neither on the number of workers
// nor on the timing. For an upload, big raw content stays in the deployed files and the pack
// files hold holes for it (BuildOptions::rawInPlace, sitepack/pack_source.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "sitepack/compress.h"
#include "sitepack/file.h"
#include "sitepack/pack_format.h"
#include "sitepack/pack_writer.h"
#include "sitepack/stop.h"

namespace quillo::sitepack {

struct BuildOptions {
  std::string tmpDir;  // where pack files go; empty: the system's temporary folder
  int workers = 0;     // compression threads; 0 means one per logical processor
  int64_t maxPackBytes = kMaxPackBytes;  // smaller only in tests, to get many packs cheaply
  StopFn stop = {};  // polled before each entry and each upload read; empty: never
  // Compression begun before the missing contents were known (CompressAhead over the same file
  // records): the build takes it over instead of starting its own. Null: none.
  Compressor* ahead = nullptr;
  // Big raw entries of regular files stay in their files, and the pack files hold holes for
  // them (sitepack/pack_source.h): for packs read only through openPack, as an upload's are.
  bool rawInPlace = false;
};

// Starts compressing the contents that a build of every one of `files` would compress, the
// largest first, before the service has said which of them it lacks; the build that is handed
// the outcome keeps what it needs. Null when there is nothing to compress.
std::unique_ptr<Compressor> CompressAhead(const std::vector<File>& files, int workers = 0);

// An upper bound of the packs still to be written: the bytes and the number of packs that the
// entries still to pack would make if none of them were compressed. Compression only shortens
// entries, and shorter entries never make more packs, so the real figures are never above it.
struct PackBound {
  int64_t bytes = 0;
  int packs = 0;
};

// What a streamed build reports, one call at a time, from one of the builder's threads.
struct PackSink {
  // Once, before the first pack: the number of distinct contents to pack, the bound of all the
  // packs, and whether the build is bound to fail (the list names a hash that no file has).
  std::function<void(int entries, PackBound all, bool doomed)> planned;
  // Each pack as soon as its layout is sealed, in pack order (its SHA256 still empty: see
  // hashPack), with the bound of the packs still to come, which is zero after the last one. Its
  // raw content may still be being copied in: pack.Fill, when set, tells how much is written,
  // and hashPack and putPack wait for it; it fails them when the build gives the pack up. From
  // here on the pack file is the sink's to remove.
  std::function<void(PackFile pack, PackBound rest)> built;
  // Once, from any thread, when the compression has ended (or there is none): from then on the
  // build lays out what is left on one thread and leaves the other processors idle. Not called
  // when the build fails before.
  std::function<void()> compressed;
};

// Packs the content of every hash of `missing` (each once, in order of first mention) from the
// file with that hash (the first in list order), handing each pack to `sink`. On failure the
// pack being written is gone; the packs handed over stay the sink's. Fails with "server asked
// for unknown hash \"...\"", "<path> changed while packing", "a file changed while packing",
// "deploy needs more than 16 packs (it is over the 1 GB limit)", or the file system's words.
Error StreamPacks(const std::vector<File>& files, const std::vector<std::string>& missing,
                  const BuildOptions& opts, const PackSink& sink);

// The same, collecting the packs with their hashes. On failure no pack file of the call remains.
Result<std::vector<PackFile>> BuildPacks(const std::vector<File>& files,
                                         const std::vector<std::string>& missing,
                                         const BuildOptions& opts = {});

}  // namespace quillo::sitepack
