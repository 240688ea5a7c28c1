/*
 * Spreads blobs over 256 shards by hash; a shard is the unit of locking while contents arrive and
 * the unit of work while they are placed. add() decides where the bytes wait, and placeShard()
 * later moves or writes them into the shard's folder. place() hands out shards through a shared
 * counter and reports what was placed to the index. It reads the shards without locking, so every
 * claim() and add() must have returned before it starts.
 */
#include "emulator/records/blob_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/encoding.h"
#include "base/files.h"

namespace quillo::emulator {

namespace {

// Needs at least two characters of lower-case hex: "0a" gives 0 * 16 + 10 = 10 and "ff" gives 255.
// An upper-case digit would give a wrong index.
size_t shardOf(const std::string& sha256) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  return static_cast<size_t>(digit(sha256[0]) * 16 + digit(sha256[1]));
}

// 0, or the errno of the failed write.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t w = ::write(fd, data.data(), data.size());
    // A signal may interrupt the call before anything is written, so the same data is tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    // write() may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(w));
  }
  return 0;
}

// Writes `data` into the new file `name` of the folder `dirfd`; 0, or the errno of what failed,
// with the file removed.
int writeNew(int dirfd, const std::string& name, std::string_view data) {
  // O_EXCL refuses a name that exists, so the removal below can only hit a file made here.
  int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int err = writeAll(fd, data);
  // Some file systems report a failed write only on close. An earlier error is kept, as it is the
  // cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlinkat(dirfd, name.c_str(), 0);
  return err;
}

// Creates the folder and those above it; 0, or the errno of what failed.
int makeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return ec.value();
}

}  // namespace

BlobBatch::BlobBatch(BlobIndex& index, uint64_t memoryBudget)
    : index_(index), budget_(memoryBudget), token_(base::randomHex(6)) {}

// placeShard() clears `tmp` once it has dealt with the file, so this removes only those that never
// got that far.
BlobBatch::~BlobBatch() {
  for (Shard& sh : shards_) {
    for (const Blob& b : sh.blobs) {
      if (!b.tmp.empty()) ::unlink(b.tmp.c_str());
    }
  }
}

std::string BlobBatch::shardDir(size_t shard) const {
  static constexpr char kHex[] = "0123456789abcdef";
  return index_.dir() + "/" + kHex[shard / 16] + kHex[shard % 16];
}

// The random token keeps batches apart and the counter keeps names within a batch apart, even when
// several threads ask at once.
std::string BlobBatch::tmpName(const std::string& name) {
  return name + ".tmp-" + token_ + "-" + std::to_string(tmpCount_++);
}

bool BlobBatch::claim(const std::string& sha256) {
  Shard& sh = shards_[shardOf(sha256)];
  std::lock_guard lock(sh.mu);
  return sh.claimed.insert(sha256).second;
}

Error BlobBatch::add(const std::string& sha256, BlobForm form, std::string_view bytes, bool stays) {
  const size_t shard = shardOf(sha256);
  Blob b;
  b.name = blobName(sha256, form);
  b.size = static_cast<int64_t>(bytes.size());
  if (stays) {
    // No copy is made and nothing is charged to the budget; the caller's bytes must stay valid
    // until place() returns.
    b.view = bytes;
  } else if (owned_.fetch_add(bytes.size()) + bytes.size() <= budget_) {
    // fetch_add() returned the total before this blob, so adding the size again gives the total
    // with it. With a budget of 100 and 90 held, 10 more bytes fit and 11 do not.
    b.owned.emplace(bytes);
  } else {
    // Gives the reservation back, so that a smaller blob may still fit in memory.
    owned_.fetch_sub(bytes.size());
    const std::string dir = shardDir(shard);
    if (int err = makeFolder(dir); err != 0) return base::sysError("create", dir, err);
    const std::string tmp = dir + "/" + tmpName(b.name);
    // Written outside the shard's lock, so slow disk work does not hold up other threads. The file
    // lies in the shard folder, which lets it be put into place by a rename.
    if (int err = writeNew(AT_FDCWD, tmp, bytes); err != 0)
      return base::sysError("write", tmp, err);
    b.tmp = tmp;
  }
  Shard& sh = shards_[shard];
  std::lock_guard lock(sh.mu);
  sh.blobs.push_back(std::move(b));
  return {};
}

Error BlobBatch::placeShard(size_t shard, std::vector<std::pair<std::string, int64_t>>& placed) {
  std::vector<Blob>& blobs = shards_[shard].blobs;
  if (blobs.empty()) return {};
  const std::string dir = shardDir(shard);
  int dirErr = makeFolder(dir);
  const int dirfd = dirErr != 0 ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirErr == 0 && dirfd < 0) dirErr = errno;
  Error first;
  auto note = [&](Error e) {
    if (first.ok()) first = std::move(e);
  };
  for (Blob& b : blobs) {
    const std::string path = dir + "/" + b.name;
    if (dirErr != 0) {
      note(base::sysError("store", path, dirErr));
      continue;
    }
    if (!b.tmp.empty()) {
      int rc = ::renameat(AT_FDCWD, b.tmp.c_str(), dirfd, b.name.c_str());
      // Saved at once, since the unlink() below may change errno.
      int err = errno;
      if (rc != 0) ::unlink(b.tmp.c_str());
      b.tmp.clear();
      if (rc != 0) {
        note(base::sysError("store", path, err));
      } else {
        placed.emplace_back(b.name, b.size);
      }
      continue;
    }
    std::string_view data = b.owned ? std::string_view(*b.owned) : b.view;
    // An unnamed file, named once it is whole. A name that is taken already, or a file system
    // without unnamed files, takes the named way below, which replaces what is there.
    if (int fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644); fd >= 0) {
      int err = writeAll(fd, data);
      bool linked = false;
      if (err == 0) {
        char proc[48];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        // linkat() never replaces an existing name. AT_SYMLINK_FOLLOW is needed because the /proc
        // entry is a link to the open file, and the file is what must get the name.
        linked = ::linkat(AT_FDCWD, proc, dirfd, b.name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      }
      ::close(fd);
      if (err != 0) {
        note(base::sysError("write", path, err));
        continue;
      }
      if (linked) {
        placed.emplace_back(b.name, b.size);
        continue;
      }
    }
    const std::string tmp = tmpName(b.name);
    if (int err = writeNew(dirfd, tmp, data); err != 0) {
      note(base::sysError("write", dir + "/" + tmp, err));
      continue;
    }
    if (::renameat(dirfd, tmp.c_str(), dirfd, b.name.c_str()) != 0) {
      int err = errno;
      ::unlinkat(dirfd, tmp.c_str(), 0);
      note(base::sysError("store", path, err));
      continue;
    }
    placed.emplace_back(b.name, b.size);
  }
  if (dirfd >= 0) ::close(dirfd);
  return first;
}

Error BlobBatch::place(int workers) {
  size_t count = 0;
  for (const Shard& sh : shards_) count += sh.blobs.size();
  // Threads pay off only for more than a few files.
  const size_t threads = count > 64 ? static_cast<size_t>(std::max(workers, 1)) : 1;
  std::atomic<size_t> next{0};
  std::vector<Error> errs(threads);
  // Taking `next++` gives each shard to exactly one worker. `placed` and errs[w] belong to one
  // worker too, so neither needs a lock, and the index is updated once per worker.
  auto work = [&](size_t w) {
    std::vector<std::pair<std::string, int64_t>> placed;
    for (size_t k = next++; k < shards_.size(); k = next++) {
      Error e = placeShard(k, placed);
      if (!e.ok() && errs[w].ok()) errs[w] = std::move(e);
    }
    index_.addAll(std::move(placed));
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is worker 0.
  for (size_t w = 1; w < threads; ++w) pool.emplace_back(work, w);
  work(0);
  for (auto& t : pool) t.join();
  for (Error& e : errs) {
    if (!e.ok()) return e;
  }
  return {};
}

}  // namespace quillo::emulator
