// Which contents the object store holds, and at what size, kept in memory: a deploy of many
// files asks for each of them, and a lookup here costs no call into the file system. The index
// is read from the blobs folder on first use, then told of every blob the store puts into place
// (only the store writes there). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillo::emulator {

class BlobIndex {
 public:
  // `dir` is the blobs folder, laid out as <dir>/<first two digits>/<name>.
  explicit BlobIndex(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  // Whether the file name `name` ("<sha256>" or "<sha256>.br") is held.
  bool has(const std::string& name) { return size(name).has_value(); }
  // The size of the blob `name` in bytes, or nothing when it is not held.
  std::optional<int64_t> size(const std::string& name);
  // The blobs `placed` (name and size) have been put into place.
  void addAll(std::vector<std::pair<std::string, int64_t>> placed);

 private:
  void load();  // under mu_, held alone
  const std::string dir_;
  std::shared_mutex mu_;  // lookups share it
  bool loaded_ = false;
  std::unordered_map<std::string, int64_t> held_;
};

}  // namespace quillo::emulator
