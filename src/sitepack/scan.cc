#include "sitepack/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/quote.h"
#include "sitepack/ignore.h"
#include "sitepack/sha256.h"

namespace quillo::sitepack {

namespace {

constexpr size_t kReadSize = 256 * 1024;

Error sysErr(std::string_view op, const std::string& path, int err) {
  return Error::other(std::string(op) + " " + path + ": " + std::strerror(err));
}

struct DirEntry {
  std::string name;
  unsigned char type;  // DT_* from readdir, resolved with lstat when unknown
};

// The entries of a folder (without "." and ".."), in byte order of their names.
Result<std::vector<DirEntry>> readDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail(sysErr("open", dir, errno));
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
  int err = errno;
  ::closedir(d);
  if (err != 0) return fail(sysErr("read", dir, err));
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

// Regular files anywhere beneath `dir`; errors and links are passed over.
int countFiles(const std::string& dir) {
  auto entries = readDir(dir);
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

bool looksSecret(std::string_view name) {
  return name.ends_with(".pem") || name.starts_with("id_rsa");
}

// The files the walk has found so far, hashed by a pool of workers while the walk goes on. The
// records live in a deque, which never moves them, so a worker hashes its record unlocked.
class hashQueue {
 public:
  explicit hashQueue(size_t workers) {
    for (size_t i = 0; i < workers; ++i) pool_.emplace_back([this] { work(); });
  }
  ~hashQueue() { finish(); }
  hashQueue(const hashQueue&) = delete;
  hashQueue& operator=(const hashQueue&) = delete;

  void push(File f) {
    {
      std::lock_guard lock(mu_);
      found_.push_back(std::move(f));
    }
    cv_.notify_one();
  }

  // The walk is over: the caller's thread joins the hashing, then every worker is done.
  void finish() {
    {
      std::lock_guard lock(mu_);
      if (walked_) return;
      walked_ = true;
    }
    cv_.notify_all();
    work();
    for (auto& t : pool_) t.join();
  }

  // The walk failed: nothing more is started.
  void abandon() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    finish();
  }

  std::deque<File>& files() { return found_; }
  // The first hashing error recorded, in time.
  const Error& first() const { return first_; }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || walked_ || next_ < found_.size(); });
      if (stop_ || next_ >= found_.size()) {
        if (stop_ || walked_) return;
        continue;
      }
      File& f = found_[next_++];
      lock.unlock();
      Error err = hashFile(f);
      lock.lock();
      if (!err.ok() && first_.ok()) first_ = err;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<File> found_;
  size_t next_ = 0;
  bool walked_ = false, stop_ = false;
  Error first_;
  std::vector<std::thread> pool_;
};

struct Walker {
  const std::vector<rule>& rules;
  const WarnFn& warn;
  Scanned& out;
  hashQueue& hash;

  Error walk(const std::string& dir, const std::string& rel) {
    auto entries = readDir(dir);
    if (!entries) return entries.error();
    for (const DirEntry& e : *entries) {
      std::string path = rel.empty() ? e.name : rel + "/" + e.name;
      std::replace(path.begin(), path.end(), '\\', '/');
      std::string abs = dir + "/" + e.name;
      switch (e.type) {
        case DT_LNK:
          if (warn) warn("skipping symlink " + path);
          break;
        case DT_DIR:
          if (ignored(path, true, rules)) {
            out.skipped.push_back(path + "/");
            out.skippedCount += countFiles(abs);
          } else if (Error err = walk(abs, path); !err.ok()) {
            return err;
          }
          break;
        case DT_REG:
          if (ignored(path, false, rules)) {
            out.skipped.push_back(path);
            out.skippedCount += 1;
          } else if (looksSecret(e.name)) {
            return Error::other("refusing to deploy " + path +
                                ": it looks like a secret. Remove it, or list it in " +
                                kIgnoreFile);
          } else {
            File f;
            f.Path = std::move(path);
            f.abs = std::move(abs);
            hash.push(std::move(f));
          }
          break;
        default:
          break;  // pipes, devices, sockets
      }
    }
    return {};
  }
};

}  // namespace

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

Error hashFile(File& f) {
  int fd = ::open(f.abs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysErr("open", f.abs, errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  thread_local std::unique_ptr<char[]> buf(new char[kReadSize]);
  Sha256 h;
  int64_t n = 0;
  Error err;
  for (;;) {
    ssize_t got = ::read(fd, buf.get(), kReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      err = sysErr("read", f.abs, errno);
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

Result<Scanned> Scan(const std::string& folder, const WarnFn& warn) {
  std::vector<rule> rules = readIgnore(folder);
  Scanned out;
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Files are hashed as the walk finds them: at most processors() at once, the walking thread
  // taking its share once the walk is over.
  hashQueue hash(static_cast<size_t>(processors()) - 1);
  Walker w{rules, warn, out, hash};
  if (Error err = w.walk(root, ""); !err.ok()) {
    hash.abandon();
    return fail(err);
  }
  hash.finish();
  if (!hash.first().ok()) return fail(hash.first());
  std::deque<File>& found = hash.files();
  out.files.reserve(found.size());
  for (File& f : found) out.files.push_back(std::move(f));
  std::sort(out.files.begin(), out.files.end(),
            [](const File& a, const File& b) { return a.Path < b.Path; });
  return out;
}

std::vector<std::string> SkipReasons(const std::string& folder,
                                     const std::vector<std::string>& skipped) {
  std::vector<rule> rules = readIgnore(folder);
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
