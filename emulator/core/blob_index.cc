#include "emulator/core/blob_index.h"

#include <filesystem>

namespace quillo::emulator {

namespace fs = std::filesystem;

void BlobIndex::load(const std::string& dir) {
  loaded_ = true;
  std::error_code ec;
  for (const auto& shard : fs::directory_iterator(dir, ec)) {
    if (!shard.is_directory(ec)) continue;
    for (const auto& f : fs::directory_iterator(shard.path(), ec)) {
      // Temporary files of a pack being stored carry ".tmp-" and are not blobs yet.
      std::string name = f.path().filename().string();
      if (f.is_regular_file(ec) && name.find(".tmp-") == std::string::npos) held_.insert(name);
    }
  }
}

bool BlobIndex::has(const std::string& dir, const std::string& name) {
  std::lock_guard lock(mu_);
  if (!loaded_) load(dir);
  return held_.count(name) > 0;
}

void BlobIndex::add(const std::string& name) {
  std::lock_guard lock(mu_);
  held_.insert(name);
}

}  // namespace quillo::emulator
