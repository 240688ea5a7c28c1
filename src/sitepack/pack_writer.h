// The writer of one pack file: entries go in one after the other, the index and the trailer
// close it. Every write lands at its own position in the file, so the raw content of a big entry
// can be copied into the room left for it (reserve, then fill) on another thread while the writer
// goes on with the entries after it. Stored bytes held in memory and small raw content are written
// through a buffer; fill copies raw content by the kernel where it can (copy_file_range, then
// sendfile), else through a buffer. The pack's own SHA-256 is taken afterwards (hashPack), so the
// writer never reads raw content itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sitepack/file.h"
#include "sitepack/pack_format.h"

namespace quillo::sitepack {

// Raw content from this size read from a file is worth a slot of its own, filled by the kernel:
// for a smaller one the kernel's copy costs more system calls than it saves, and the buffer
// gathers many entries into one write.
inline constexpr uint64_t kFillMin = 64 * 1024;

// The room reserve left in a pack for the raw content of one entry, and the writer's bytes that
// come before it (the entry's header, and what was buffered before), which go in with it.
struct RawSlot {
  int fd = -1;       // the pack's descriptor, open until the pack is finished
  std::string path;  // the pack file
  uint64_t at = 0;   // where the content starts in the pack
  uint64_t len = 0;  // the content's recorded size
  std::string head;  // the bytes that end where the content starts
  uint64_t start() const { return at - head.size(); }
};

// Writes the slot's head, then copies `raw` from where it stands to its end into the room; fails
// with "a file changed while packing" unless it yields exactly slot.len bytes (a grown file is
// read one byte past the room, no further), or with the file system's words. Distinct slots of
// one pack may be filled on several threads at once.
Error fill(const RawSlot& slot, Reader& raw);

// Not thread-safe, but for fill. The file is removed when the writer goes away unfinished.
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
  // yield exactly `storedLen` bytes: "a file changed while packing" otherwise), through the
  // buffer.
  Error add(std::string_view sha256, uint8_t enc, uint64_t rawLen, uint64_t storedLen,
            const std::string* stored, Reader* raw);
  // Appends the header of a raw entry of `len` bytes and leaves room for its content behind it,
  // to be filled (fill) before the pack is finished. The bytes buffered so far, the header
  // among them, go with the slot rather than to the file: the writer keeps out of the way of
  // the copies into the pack.
  Result<RawSlot> reserve(std::string_view sha256, uint64_t len);
  // Appends the header of a raw entry whose content stays in its file (span.file, span.len
  // bytes) and leaves a hole for it, which the pack's readers fill from that file
  // (sitepack/pack_source.h).
  Error leaveOut(std::string_view sha256, SourceSpan span);
  // Whether the pack stays within `limit` (128 MiB) once finished with one more entry of
  // `storedLen`.
  bool fits(uint64_t storedLen, int64_t limit = kMaxPackBytes) const;
  // Writes the index and the trailer; nothing may be added after it. On failure the writer is
  // to be discarded.
  Error seal();
  // Seals the pack unless it is sealed, and closes the file; on failure the file is gone. Every
  // reserved slot must be filled by then. The pack's SHA256 is left empty: hashPack computes it.
  Result<PackFile> finish();
  // The sealed pack, its file the caller's from now on (the writer no longer removes it), while
  // the descriptor stays open for the slots still to be filled until close.
  PackFile release();
  // Closes the file; every reserved slot must be filled by then.
  Error close();
  // Closes and removes the file.
  void discard();

  int64_t size() const { return n_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  packWriter(int fd, std::string path);
  Error flush();
  Error header(std::string_view sha256, uint8_t enc, uint64_t rawLen, uint64_t storedLen);
  int fd_ = -1;
  std::string path_;
  int64_t n_ = 0;  // the size of the pack so far, reserved room included
  bool sealed_ = false;
  bool owned_ = true;  // the file is removed when the writer goes away
  std::vector<Entry> entries_;
  std::vector<SourceSpan> sources_;
  std::string buf_;  // the bytes before n_ not yet handed to the file
};

// The lower-case hex SHA-256 of the whole pack file.
Result<std::string> hashPack(const PackFile& p);

// Removes one pack file, or every pack file of a list, from disk (errors are passed over). All
// pack files of the program go away through here.
void removePack(const std::string& path);
void removePacks(const std::vector<PackFile>& packs);

}  // namespace quillo::sitepack
