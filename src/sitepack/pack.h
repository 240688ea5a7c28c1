// The pack writer and builder: the missing content of a deploy becomes a few pack files in the
// system's temporary folder, each entry stored raw or as one Brotli stream, each pack closed by
// an index and named by its own SHA-256. The layout is described byte for byte in
// docs/pack-format.md; sitepack/pack_reader.h reads it back.
//
// BuildPacks runs on the caller's thread and compresses on a pool of worker threads, one Brotli
// encoder each; the packs it writes are byte for byte those of the one-entry-at-a-time
// algorithm (the decisions and the order do not depend on the number of workers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sitepack/file.h"
#include "sitepack/sha256.h"

namespace quillo::sitepack {

inline constexpr int64_t kMaxPackBytes = 134217728;  // 128 MiB
inline constexpr int kMaxPacks = 16;
inline constexpr int64_t kMinCompress = 256;        // content sizes compressed: 256 B ...
inline constexpr int64_t kMaxCompress = 8388608;   // ... to 8 MiB, inclusive
inline constexpr int kBrotliQuality = 6;
inline constexpr int kBrotliWindow = 22;
inline constexpr int64_t kEntryHeaderBytes = 52;
inline constexpr int64_t kIndexRecordBytes = 57;

enum : uint8_t { kEncRaw = 0, kEncBrotli = 1 };

// One content blob inside a pack, as the writer remembers it.
struct Entry {
  std::string SHA256;  // of the raw content, lower-case hex
  uint8_t Enc = kEncRaw;
  uint64_t Offset = 0;  // position of the stored bytes from the start of the pack file
  uint64_t StoredLen = 0;
  uint64_t RawLen = 0;
};

// One finished pack.
struct PackFile {
  std::string Path;
  int64_t Size = 0;
  std::string SHA256;  // of the whole file
  int Count = 0;       // entries
};

// The writer of one pack being built. Not thread-safe. The file is removed when the writer goes
// away unfinished.
class packWriter {
 public:
  // A new pack file "quillo-pack-*" in the temporary folder, holding the magic.
  static Result<packWriter> create();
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
  // Writes the index and the trailer and closes the file; on failure the file is gone.
  Result<PackFile> finish();
  // Closes and removes the file.
  void discard();

  int64_t size() const { return n_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  packWriter(int fd, std::string path);
  Error flush();
  int fd_ = -1;
  std::string path_;  // empty once finished or discarded
  std::unique_ptr<Sha256> h_;
  int64_t n_ = 0;
  std::vector<Entry> entries_;
  std::string buf_;  // written bytes not yet handed to the file
};

struct BuildOptions {
  int workers = 0;                     // compression threads; 0 means one per logical processor
  int64_t maxPackBytes = kMaxPackBytes;  // smaller only in tests, to get many packs cheaply
};

// Packs the content of every hash of `missing` (each once, in order of first mention) from the
// file with that hash (the first in list order). On failure no pack file of the call remains.
// Fails with "server asked for unknown hash \"...\"", "<path> changed while packing", "a file
// changed while packing", "deploy needs more than 16 packs (it is over the 1 GB limit)", or the
// file system's words.
Result<std::vector<PackFile>> BuildPacks(const std::vector<File>& files,
                                         const std::vector<std::string>& missing,
                                         const BuildOptions& opts = {});

// Removes the pack files from disk (errors are passed over).
void removePacks(const std::vector<PackFile>& packs);

// One complete Brotli stream of `raw` at quality 6, 22-bit window, generic mode.
std::string brotliCompress(std::string_view raw);

}  // namespace quillo::sitepack
