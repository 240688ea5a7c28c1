// The contents of one uploaded pack on their way into the blobs folder: gathered while the pack is
// checked, from any thread, and put into place together once the whole pack is sound, so that a
// pack refused half-way leaves nothing behind. Until then a content waits in memory, mostly as a
// view of the pack itself; only decoded content beyond a memory budget waits in a temporary file
// beside its place (".tmp-" in its name, removed unless it is placed).
//
// Placing a blob makes it whole under its name at once: it is written into an unnamed file of its
// shard folder and then linked under its name, or, where the file system has no unnamed files,
// written under a temporary name and renamed. Each shard folder is filled by one thread, so the
// threads never wait on one another's folder; the index learns of every blob that was placed, and
// only of those.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "emulator/core/blob_index.h"
#include "emulator/records/objects.h"

namespace quillo::emulator {

class BlobBatch {
 public:
  // Fills the blobs folder that `index` describes. Decoded content of more than `memoryBudget`
  // bytes in all waits in temporary files.
  explicit BlobBatch(BlobIndex& index, uint64_t memoryBudget = uint64_t{64} << 20);
  ~BlobBatch();
  BlobBatch(const BlobBatch&) = delete;
  BlobBatch& operator=(const BlobBatch&) = delete;

  // True for the first caller with this content (lower-case hex SHA-256), which then adds its
  // forms; false when the batch has it already.
  bool claim(const std::string& sha256);
  // Adds one form of a claimed content. `bytes` is kept as a view when `stays` (it outlives
  // place()), else copied or written aside. The forms of one content are placed in the order
  // they were added.
  Error add(const std::string& sha256, BlobForm form, std::string_view bytes, bool stays);
  // Puts every blob into place on up to `workers` threads; goes on past a failure and returns
  // the first one.
  Error place(int workers);

 private:
  struct Blob {
    std::string name;
    std::string_view view;             // the content, unless it is owned or waits in `tmp`
    std::optional<std::string> owned;  // a copy
    std::string tmp;                   // the temporary file it waits in, while not placed
    int64_t size = 0;
  };
  struct Shard {
    std::mutex mu;
    std::unordered_set<std::string> claimed;
    std::vector<Blob> blobs;
  };
  std::string shardDir(size_t shard) const;
  std::string tmpName(const std::string& name);
  Error placeShard(size_t shard, std::vector<std::pair<std::string, int64_t>>& placed);

  BlobIndex& index_;
  const uint64_t budget_;
  const std::string token_;  // part of this batch's temporary names
  std::atomic<uint64_t> owned_{0};
  std::atomic<uint64_t> tmpCount_{0};
  std::array<Shard, 256> shards_;  // by the first two hex digits of the content's SHA-256
};

}  // namespace quillo::emulator
