// Packs whose big raw entries stay in the deployed files. An upload does not need the raw
// content copied into a temporary pack file only to read it back: the builder leaves a hole of
// the entry's length in the pack file (which then holds the headers, the compressed and the
// small entries, and the index) and the pack's readers take those bytes from the deployed file
// itself, checking that it is still the file the builder saw. The bytes read are those of the
// pack the one-entry-at-a-time algorithm writes.
#pragma once

#include <memory>

#include "base/error.h"
#include "sitepack/file.h"
#include "sitepack/pack_format.h"

namespace quillo::sitepack {

// Whether the content of `f`, open in `raw`, may be left in its file: true for a regular file
// of the recorded size, whose identity goes into `span`; false for anything else (a named
// pipe can be read only once, so its content is copied into the pack). Fails with "a file
// changed while packing" for a regular file of another size.
Result<bool> leaveInPlace(const File& f, const Reader& raw, SourceSpan& span);

// A reader of the whole pack from its first byte: the pack file, with the spans left in their
// files read from there (failing with "a file changed while packing" when a file is no longer
// the one the builder saw, has another size, or comes up short), and waiting for the copies
// still filling it (pack.Fill).
Result<std::unique_ptr<Reader>> openPack(const PackFile& pack);

}  // namespace quillo::sitepack
