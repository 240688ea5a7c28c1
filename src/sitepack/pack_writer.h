// The writer of one pack file: entries go in one after the other, the index and the trailer
// close it. Stored bytes held in memory are written through a buffer; raw content of 64 KiB and
// more read from a file is copied by the kernel into the pack where it can (copy_file_range,
// then sendfile), else through the buffer. The pack's own SHA-256 is taken afterwards (hashPack),
// so the writer never reads raw content itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sitepack/file.h"
#include "sitepack/pack_format.h"

namespace quillo::sitepack {

// Not thread-safe. The file is removed when the writer goes away unfinished.
class packWriter {
 public:
  // A new pack file "quillo-pack-*" in `dir` (the system's temporary folder when empty),
  // holding the magic.
  static Result<packWriter> create(const std::string& dir);
  packWriter(packWriter&& o) noexcept;
  packWriter& operator=(packWriter&&) = delete;
  ~packWriter();

  Error write(std::string_view bytes);
  // Appends one entry: its header, then `stored` when given, else the whole of `raw` (which must
  // yield exactly `storedLen` bytes: "a file changed while packing" otherwise).
  Error add(std::string_view sha256, uint8_t enc, uint64_t rawLen, uint64_t storedLen,
            const std::string* stored, Reader* raw);
  // Whether the pack stays within `limit` (128 MiB) once finished with one more entry of
  // `storedLen`.
  bool fits(uint64_t storedLen, int64_t limit = kMaxPackBytes) const;
  // Writes the index and the trailer and closes the file; on failure the file is gone. The
  // pack's SHA256 is left empty: hashPack computes it.
  Result<PackFile> finish();
  // Closes and removes the file.
  void discard();

  int64_t size() const { return n_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  packWriter(int fd, std::string path);
  Error flush();
  Error copyRaw(Reader& raw, uint64_t expected, uint64_t& copied);
  int fd_ = -1;
  std::string path_;  // empty once finished or discarded
  int64_t n_ = 0;
  std::vector<Entry> entries_;
  std::string buf_;  // written bytes not yet handed to the file
};

// The lower-case hex SHA-256 of the whole pack file.
Result<std::string> hashPack(const PackFile& p);

// Removes one pack file, or every pack file of a list, from disk (errors are passed over). All
// pack files of the program go away through here.
void removePack(const std::string& path);
void removePacks(const std::vector<PackFile>& packs);

}  // namespace quillo::sitepack
