/*
 * Answers size lookups from a map filled by one scan of the blobs folder, which the first lookup
 * triggers. addAll may run before that scan: it leaves loaded_ unset, and load's emplace keeps the
 * entries already there.
 */
#include "emulator/core/blob_index.h"

#include <filesystem>
#include <mutex>

namespace quillo::emulator {

namespace fs = std::filesystem;

void BlobIndex::load() {
  loaded_ = true;
  // The error code keeps a missing folder from throwing; the index is then just empty.
  std::error_code ec;
  for (const auto& shard : fs::directory_iterator(dir_, ec)) {
    if (!shard.is_directory(ec)) continue;
    for (const auto& f : fs::directory_iterator(shard.path(), ec)) {
      // Temporary files of a pack being stored carry ".tmp-" and are not blobs yet.
      std::string name = f.path().filename().string();
      if (!f.is_regular_file(ec) || name.find(".tmp-") != std::string::npos) continue;
      std::error_code sizeErr;
      auto bytes = f.file_size(sizeErr);
      if (!sizeErr) held_.emplace(std::move(name), static_cast<int64_t>(bytes));
    }
  }
}

std::optional<int64_t> BlobIndex::size(const std::string& name) {
  auto find = [&]() -> std::optional<int64_t> {
    auto it = held_.find(name);
    if (it == held_.end()) return std::nullopt;
    return it->second;
  };
  {
    std::shared_lock lock(mu_);
    if (loaded_) return find();
  }
  std::unique_lock lock(mu_);
  // A shared lock can't be upgraded, so another thread may have loaded the index between the two
  // locks.
  if (!loaded_) load();
  return find();
}

void BlobIndex::addAll(std::vector<std::pair<std::string, int64_t>> placed) {
  if (placed.empty()) return;
  std::unique_lock lock(mu_);
  for (auto& [name, bytes] : placed) held_.insert_or_assign(std::move(name), bytes);
}

}  // namespace quillo::emulator
