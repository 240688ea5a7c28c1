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
};

// Receives the raw content of each entry in pack order, after its hash was verified. A returned
// error stops the reading and is returned as is.
using EntryFn = std::function<Error(const Entry& e, std::string_view raw)>;

// Checks the whole pack `bytes`; the entries in pack order. Refuses anything malformed with
// "malformed pack: <what is wrong>".
Result<std::vector<Entry>> ReadPack(std::string_view bytes, const EntryFn& onEntry = {},
                                    const ReadOptions& opts = {});

}  // namespace quillo::sitepack
