// The pack reader: the complete check of a pack file as the store receives it (layout in
// docs/pack-format.md). It verifies the magic, every entry header against its index record, the
// index position and size, the trailer, and each entry's SHA-256 over its raw content (after
// Brotli decoding for a compressed entry). Pure and thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sitepack/pack_format.h"

namespace quillo::sitepack {

struct ReadOptions {
  // An entry whose raw length is above this is refused (it bounds what decoding may produce).
  uint64_t maxRawLen = uint64_t{1} << 32;
  // Threads that decode and check entries side by side; 1 checks them one after the other.
  int workers = 1;
};

// Receives the raw content of each entry after its hash was verified: in pack order with one
// worker, otherwise from several threads at once and in any order. A returned error stops the
// reading and is returned as is; with several workers, entries after the failed one may still
// have been handed over.
using EntryFn = std::function<Error(const Entry& e, std::string_view raw)>;

// Checks the whole pack `bytes`; the entries in pack order. Refuses anything malformed with
// "malformed pack: <what is wrong>"; of several faults, the one met first reading in entry order.
Result<std::vector<Entry>> ReadPack(std::string_view bytes, const EntryFn& onEntry = {},
                                    const ReadOptions& opts = {});

}  // namespace quillo::sitepack
