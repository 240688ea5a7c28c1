// Which contents the object store holds, kept in memory: a deploy of many files asks for each of
// them, and a lookup here costs no call into the file system. The index is read from the blobs
// folder on first use, then told of every blob the store puts into place (only the store writes
// there). Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace quillo::emulator {

class BlobIndex {
 public:
  // Whether the file name `name` ("<sha256>" or "<sha256>.br") is held under `dir` (the blobs
  // folder, laid out as <dir>/<first two digits>/<name>).
  bool has(const std::string& dir, const std::string& name);
  // The blob `name` has been put into place.
  void add(const std::string& name);

 private:
  void load(const std::string& dir);  // under mu_
  std::mutex mu_;
  bool loaded_ = false;
  std::unordered_set<std::string> held_;
};

}  // namespace quillo::emulator
