#include "sitepack/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>

#include "base/files.h"
#include "base/quote.h"
#include "sitepack/ignore.h"
#include "sitepack/sha256.h"

namespace quillo::sitepack {

namespace {

constexpr size_t kReadSize = 256 * 1024;
constexpr size_t kHashBatch = 32;                // files a worker takes at once ...
constexpr int64_t kHashBatchBytes = 256 * 1024;  // ... while they are this small together
// A file up to this size is hashed by the worker that read its folder, right after opening it
// through the folder's descriptor. A larger one is closed and queued, so that the largest are
// hashed first by whoever is free; holding them open instead would grow the process's table of
// descriptors, which stalls every thread at each doubling. It is opened again by its path and
// hashed only when it is still the file that was opened first.
constexpr int64_t kHashAtOnce = 256 * 1024;
// A file this large takes long enough to hash that, begun only when the walk is over, it would
// decide when the scan ends: it is begun as soon as it is found, before the next folder, by at
// most half the workers, so that the walk goes on beside it.
constexpr int64_t kHashFirst = int64_t{4} << 20;
// Records moved into path order per thread at the end of a scan, at the least.
constexpr size_t kMovesPerPiece = 2048;

// ThreadSanitizer takes every descriptor for the process's, so that two threads' own descriptors
// of one number would read to it as a race: its build keeps the one table.
#ifdef QUILLO_THREAD_SANITIZED
constexpr bool kOwnTables = false;
#else
constexpr bool kOwnTables = true;
#endif

// Gives the calling thread a descriptor table of its own that holds none of the process's
// descriptors but the standard three, so that it keeps no pipe or socket of another thread
// open. Where the system cannot (Linux before 5.9), the thread goes on with the shared table.
void ownDescriptorTable() {
  if (kOwnTables) (void)::close_range(3, ~0U, CLOSE_RANGE_UNSHARE);
}

// A large file queued for hashing: its size, its record, and which file it was when first opened.
struct queued {
  int64_t size;
  size_t index;
  dev_t dev;
  ino_t ino;
  bool operator<(const queued& o) const { return size < o.size; }
};

// Fills SHA256 and Size of `f` from the open `fd`, which it closes. `size` is the file's size
// when it was opened: reading stops there without asking for more (a file that grows meanwhile
// is read as it was, which packing checks again), or earlier at its end; 0 reads to the end.
Error hashOpen(File& f, int fd, int64_t size);

struct DirEntry {
  std::string name;
  unsigned char type;  // DT_* from readdir, resolved with lstat when unknown
};

// The entries of the open folder `d` (without "." and ".."), in byte order of their names; `dir`
// names it in errors. `d` stays open.
Result<std::vector<DirEntry>> readDir(DIR* d, const std::string& dir) {
  std::vector<DirEntry> out;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
          type = DT_DIR;
        else if (S_ISREG(st.st_mode))
          type = DT_REG;
        else if (S_ISLNK(st.st_mode))
          type = DT_LNK;
        else
          type = DT_FIFO;
      }
    }
    out.push_back({std::move(name), type});
    errno = 0;
  }
  if (errno != 0) return fail(base::sysError("read", dir, errno));
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

// Regular files anywhere beneath `dir`; errors and links are passed over.
int countFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  auto entries = readDir(d, dir);
  ::closedir(d);
  if (!entries) return 0;
  int n = 0;
  for (const DirEntry& e : *entries) {
    if (e.type == DT_REG)
      ++n;
    else if (e.type == DT_DIR)
      n += countFiles(dir + "/" + e.name);
  }
  return n;
}

// The home folder holds private files (keys, shell histories, mail) that are never meant to
// be a site; it is refused as a whole, in the manner of a secret key.
Error notHome(const std::string& folder) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  std::error_code ec;
  if (!std::filesystem::equivalent(folder, home, ec) || ec) return {};
  return Error::other("refusing to deploy " + folder +
                      ": it is your home folder, which holds private files. Deploy the folder "
                      "your site is built into");
}

// One folder of the walk, read by whichever worker takes it. Its entries are kept in order, so
// that afterwards one pass on the caller's thread can tell the outcome exactly as a walk
// depth first on one thread would: the skipped list, the warnings, the first error.
struct folderNode {
  std::string abs, rel;
  enum class Kind { skipped, link, folder, secret };
  struct Item {
    Kind kind;
    std::string path;  // the relative path; with a trailing "/" for a skipped folder
    int count = 0;     // skipped: regular files left out
    size_t child = 0;  // folder: the node entered
  };
  std::vector<Item> items;
  Error err;          // the folder could not be read
  bool link = false;  // found a folder, and a link by the time it was opened
};

// Reads folders and hashes files on every processor: a worker reads the next folder when there
// is one (that makes more work for all) and hashes its small files, else counts the files of a
// left-out folder, else hashes the largest file queued, so that no big file is left alone at the
// end. The worker that finds the walk over puts the records in path order, and runs the caller's
// path check over them, while the others hash, so that neither is left for the end. Nodes and
// records live in deques, which never move them, so a worker fills its own unlocked.
class scanPool {
 public:
  scanPool(const std::vector<rule>& rules, std::string root, const StopFn& halt,
           const PathCheck& check)
      : rules_(rules), halt_(halt), check_(check) {
    nodes_.push_back({std::move(root), "", {}, {}});
    folders_.push_back(0);
  }

  // Runs the walk and the hashing to the end on `workers` threads, the caller's among them.
  // The others are the scan's own, each with a descriptor table of its own: every file is
  // opened and closed once, and on the process's one table all those opens and closes wait for
  // each other (a lock that took some 5% of the processor time of a scan on 15 threads). A
  // worker's descriptors never leave it.
  void run(int workers) {
    workers_ = workers;
    std::vector<std::thread> pool;
    for (int i = 1; i < workers; ++i) {
      pool.emplace_back([this] {
        ownDescriptorTable();
        work();
      });
    }
    base::startPool();  // for the move into path order and the file lists that follow
    work();
    for (auto& t : pool) t.join();
  }

  std::deque<folderNode>& nodes() { return nodes_; }
  // The folders and the emptied records, once the records are taken.
  std::shared_ptr<void> leftovers() {
    struct walk {
      std::deque<folderNode> nodes;
      std::deque<File> files;
    };
    return std::make_shared<walk>(walk{std::move(nodes_), std::move(files_)});
  }
  // The records in byte order of their paths, once run has returned.
  std::vector<File> takeInPathOrder() {
    // On several threads: the records were made on all the scan's threads, so a move here mostly
    // waits for another processor's cache, some 18,000 times for a big site.
    const size_t n = byPath_.size();
    const size_t pieces =
        std::min(static_cast<size_t>(workers_), (n + kMovesPerPiece - 1) / kMovesPerPiece);
    base::parallelFor(pieces, [&](size_t k) {
      for (size_t i = k * n / pieces; i < (k + 1) * n / pieces; ++i) {
        sorted_[i] = std::move(files_[byPath_[i]]);
      }
    });
    return std::move(sorted_);
  }
  // The first refusal of the path check, in path order.
  const Error& refused() const { return refused_; }
  // The first hashing error recorded, in time.
  const Error& firstHashError() const { return hashErr_; }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] {
        return !folders_.empty() || !counts_.empty() || !hashes_.empty() || reading_ == 0;
      });
      bool bigFirst =
          !hashes_.empty() && hashes_.top().size >= kHashFirst && 2 * (hashingBig_ + 1) <= workers_;
      if (!folders_.empty() && !bigFirst) {
        size_t n = folders_.back();
        folders_.pop_back();
        reading_ += 1;
        folderNode& node = nodes_[n];
        lock.unlock();
        if (shouldStop(halt_)) {
          node.err = stopped();
        } else {
          read(node);
        }
        lock.lock();
        reading_ -= 1;
        if (reading_ == 0 && folders_.empty()) {
          // The last folder is read: the paths are all known and no longer change (the
          // hashing fills in only digests and sizes).
          lock.unlock();
          sortByPath();
          lock.lock();
        }
        cv_.notify_all();
      } else if (!counts_.empty() && !bigFirst) {
        // A left-out folder is counted on its own, not within the read of its parent, which
        // would keep the whole walk waiting (a node_modules holds thousands of folders).
        auto [count, abs] = std::move(counts_.back());
        counts_.pop_back();
        lock.unlock();
        *count = countFiles(abs);
        lock.lock();
      } else if (!hashes_.empty()) {
        // Small files are taken a few at a time, so that the lock is not the bottleneck.
        std::vector<std::pair<File*, queued>> batch;
        bool big = hashes_.top().size >= kHashFirst;
        hashingBig_ += big ? 1 : 0;
        int64_t bytes = 0;
        while (!hashes_.empty() && batch.size() < kHashBatch && bytes < kHashBatchBytes) {
          const queued& q = hashes_.top();
          bytes += q.size;
          batch.emplace_back(&files_[q.index], q);
          hashes_.pop();
        }
        lock.unlock();
        Error first;
        for (auto& [f, q] : batch) {
          Error err = shouldStop(halt_) ? stopped() : hashAgain(*f, q);
          if (!err.ok() && first.ok()) first = err;
        }
        lock.lock();
        hashingBig_ -= big ? 1 : 0;
        if (!first.ok() && hashErr_.ok()) hashErr_ = first;
      } else if (reading_ == 0) {
        return;  // nothing queued and no folder being read: nothing more will come
      }
    }
  }

  void sortByPath() {
    byPath_.resize(files_.size());
    for (size_t i = 0; i < byPath_.size(); ++i) byPath_[i] = i;
    std::sort(byPath_.begin(), byPath_.end(),
              [this](size_t a, size_t b) { return files_[a].Path < files_[b].Path; });
    sorted_.resize(byPath_.size());  // made now, so that the end only moves the records in
    if (!check_) return;
    for (size_t i : byPath_) {
      if (Error e = check_(files_[i].Path); !e.ok()) {
        refused_ = e;
        return;
      }
    }
  }

  // Lists one folder into its node and queues the folders found; then opens its files through
  // the folder's own descriptor, never following a link, so that a folder replaced meanwhile
  // cannot send the hashing elsewhere: small files are hashed at once, large ones queued.
  void read(folderNode& node) {
    // The root is the caller's folder and may be reached through a link; beneath it, a folder
    // that became a link since its parent was read is passed over as a link.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (node.rel.empty() ? 0 : O_NOFOLLOW);
    int dfd = ::open(node.abs.c_str(), flags);
    if (dfd < 0 && (errno == ELOOP || errno == ENOTDIR) && !node.rel.empty()) {
      // A link met with O_DIRECTORY reads as "not a directory".
      int err = errno;
      struct stat st {};
      if (::lstat(node.abs.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        node.link = true;
        return;
      }
      errno = err;
    }
    DIR* d = dfd < 0 ? nullptr : ::fdopendir(dfd);
    if (d == nullptr) {
      node.err = base::sysError("open", node.abs, errno);
      if (dfd >= 0) ::close(dfd);
      return;
    }
    auto entries = readDir(d, node.abs);
    if (!entries) {
      node.err = entries.error();
      ::closedir(d);
      return;
    }
    std::vector<std::pair<const DirEntry*, File>> found;
    std::vector<std::pair<std::string, std::string>> folders;  // abs, rel
    std::vector<std::pair<size_t, std::string>> leftOut;       // item, abs
    list(node, *entries, found, folders, leftOut);
    size_t first = 0;
    std::vector<File*> records;
    {
      std::lock_guard lock(mu_);
      for (auto& [item, abs] : leftOut)
        counts_.emplace_back(&node.items[item].count, std::move(abs));
      for (folderNode::Item& it : node.items) {
        if (it.kind == folderNode::Kind::folder) it.child += nodes_.size();
      }
      for (auto& [abs, rel] : folders) {
        folders_.push_back(nodes_.size());
        nodes_.push_back({std::move(abs), std::move(rel), {}, {}});
      }
      first = files_.size();
      for (auto& entry : found) {
        files_.push_back(std::move(entry.second));
        records.push_back(&files_.back());  // taken under the lock, which guards the deque's map
      }
      if (!folders.empty() || !leftOut.empty()) cv_.notify_all();
    }
    Error firstErr;
    std::vector<queued> large;  // queued together, under one lock
    for (size_t i = 0; i < found.size(); ++i) {
      Error err = openFile(::dirfd(d), *found[i].first, *records[i], first + i, large, halt_);
      if (!err.ok() && firstErr.ok()) firstErr = err;
    }
    ::closedir(d);
    if (!firstErr.ok() || !large.empty()) {
      std::lock_guard lock(mu_);
      if (!firstErr.ok() && hashErr_.ok()) hashErr_ = firstErr;
      for (auto& job : large) hashes_.push(job);
      if (!large.empty()) cv_.notify_all();
    }
  }

  // Opens `f`, record `index`, in the folder `dfd` and hashes it, or closes it and adds it to
  // `large` when it is large.
  static Error openFile(int dfd, const DirEntry& e, File& f, size_t index,
                        std::vector<queued>& large, const StopFn& halt) {
    if (shouldStop(halt)) return stopped();
    int fd = ::openat(dfd, e.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return base::sysError("open", f.abs, errno);
    struct stat st {};  // a size left 0 is read to the end
    if (::fstat(fd, &st) == 0 && st.st_size > kHashAtOnce) {
      ::close(fd);
      large.push_back({st.st_size, index, st.st_dev, st.st_ino});
      return {};
    }
    return hashOpen(f, fd, st.st_size);
  }

  // Opens a queued file by its path, never through a link at its end, and hashes it when it is
  // the file first opened through its folder: a folder replaced since by a link, or the file by
  // another, fails the scan rather than sends the hashing elsewhere.
  static Error hashAgain(File& f, const queued& q) {
    int fd = ::open(f.abs.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return base::sysError("open", f.abs, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != q.dev || st.st_ino != q.ino) {
      ::close(fd);
      return Error::other("open " + f.abs + ": replaced while the folder was scanned");
    }
    return hashOpen(f, fd, st.st_size);
  }

  void list(folderNode& node, const std::vector<DirEntry>& entries,
            std::vector<std::pair<const DirEntry*, File>>& found,
            std::vector<std::pair<std::string, std::string>>& folders,
            std::vector<std::pair<size_t, std::string>>& leftOut) {
    for (const DirEntry& e : entries) {
      std::string path = node.rel.empty() ? e.name : node.rel + "/" + e.name;
      std::replace(path.begin(), path.end(), '\\', '/');
      std::string abs = node.abs + "/" + e.name;
      using Kind = folderNode::Kind;
      switch (e.type) {
        case DT_LNK:
          node.items.push_back({Kind::link, std::move(path)});
          break;
        case DT_DIR:
          if (ignored(path, true, rules_)) {
            leftOut.emplace_back(node.items.size(), std::move(abs));  // counted later
            node.items.push_back({Kind::skipped, path + "/", 0});
          } else {
            // Numbered among this folder's subfolders until they are queued.
            node.items.push_back({Kind::folder, {}, 0, folders.size()});
            folders.emplace_back(std::move(abs), std::move(path));
          }
          break;
        case DT_REG:
          if (ignored(path, false, rules_)) {
            node.items.push_back({Kind::skipped, std::move(path), 1});
          } else if (looksSecret(e.name)) {
            // The walk ends here: nothing after this entry counts.
            node.items.push_back({Kind::secret, std::move(path)});
            return;
          } else {
            File f;
            f.Path = std::move(path);
            f.abs = std::move(abs);
            found.emplace_back(&e, std::move(f));
          }
          break;
        default:
          break;  // pipes, devices, sockets
      }
    }
  }

  const std::vector<rule>& rules_;
  const StopFn& halt_;  // the caller's: once it says so, nothing more is read or hashed
  const PathCheck& check_;
  Error refused_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<folderNode> nodes_;
  std::vector<size_t> folders_;                       // nodes still to read
  std::vector<std::pair<int*, std::string>> counts_;  // left-out folders to count: where, which
  int reading_ = 0;                                   // folders being read
  int workers_ = 1;
  int hashingBig_ = 0;  // workers hashing a file of kHashFirst bytes or more
  std::deque<File> files_;
  // Large files to hash, largest first.
  std::priority_queue<queued> hashes_;
  Error hashErr_;
  std::vector<size_t> byPath_;  // filled once, by the worker that finds the walk over
  std::vector<File> sorted_;    // ... with as many empty records
};

// The walk's outcome in walk order: skipped entries and warnings up to the first error, which
// ends it.
Error collect(std::deque<folderNode>& nodes, size_t n, const WarnFn& warn, Scanned& out) {
  folderNode& node = nodes[n];
  if (!node.err.ok()) return node.err;
  if (node.link) {
    if (warn) warn("skipping symlink " + node.rel);
    return {};
  }
  using Kind = folderNode::Kind;
  for (folderNode::Item& it : node.items) {
    switch (it.kind) {
      case Kind::link:
        if (warn) warn("skipping symlink " + it.path);
        break;
      case Kind::skipped:
        out.skipped.push_back(std::move(it.path));
        out.skippedCount += it.count;
        break;
      case Kind::folder:
        if (Error err = collect(nodes, it.child, warn, out); !err.ok()) return err;
        break;
      case Kind::secret:
        return Error::other("refusing to deploy " + it.path +
                            ": it looks like a secret. Remove it, or list it in " + kIgnoreFile);
    }
  }
  return {};
}

}  // namespace

namespace {

Error hashOpen(File& f, int fd, int64_t size) {
  thread_local std::unique_ptr<char[]> buf(new char[kReadSize]);
  thread_local Sha256 h;  // hex() starts it over
  int64_t n = 0;
  Error err;
  while (n < size || size == 0) {
    size_t want =
        size == 0 ? kReadSize : static_cast<size_t>(std::min<int64_t>(kReadSize, size - n));
    ssize_t got = ::read(fd, buf.get(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      err = base::sysError("read", f.abs, errno);
      break;
    }
    if (got == 0) break;
    h.update(buf.get(), static_cast<size_t>(got));
    n += got;
  }
  ::close(fd);
  f.Size = n;
  f.SHA256 = h.hex();
  return err;
}

}  // namespace

Result<Scanned> Scan(const std::string& folder, const WarnFn& warn, const StopFn& stop,
                     const PathCheck& check) {
  if (Error err = notHome(folder); !err.ok()) return fail(err);
  auto readRules = readIgnore(folder);
  if (!readRules) return fail(readRules.error());
  const std::vector<rule>& rules = *readRules;
  Scanned out;
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Folders are read and files hashed side by side, at most processors() at once.
  scanPool pool(rules, root, stop, check);
  pool.run(processors());
  if (Error err = collect(pool.nodes(), 0, warn, out); !err.ok()) return fail(err);
  if (!pool.firstHashError().ok()) return fail(pool.firstHashError());
  out.files = pool.takeInPathOrder();
  out.refused = pool.refused();
  out.walk = pool.leftovers();
  return out;
}

std::vector<std::string> SkipReasons(const std::string& folder,
                                     const std::vector<std::string>& skipped) {
  // The scan that skipped these paths has read the file already.
  std::vector<rule> rules = readIgnore(folder).value_or(std::vector<rule>());
  std::vector<std::string> out;
  out.reserve(skipped.size());
  for (const std::string& p : skipped) {
    if (!p.empty() && p.back() == '/') {
      out.push_back(reason(std::string_view(p).substr(0, p.size() - 1), true, rules));
    } else {
      out.push_back(reason(p, false, rules));
    }
  }
  return out;
}

}  // namespace quillo::sitepack
