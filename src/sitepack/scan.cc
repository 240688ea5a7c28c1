#include "sitepack/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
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
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISREG(st.st_mode)) type = DT_REG;
        else if (S_ISLNK(st.st_mode)) type = DT_LNK;
        else type = DT_FIFO;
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
    if (e.type == DT_REG) ++n;
    else if (e.type == DT_DIR) n += countFiles(dir + "/" + e.name);
  }
  return n;
}

bool looksSecret(std::string_view name) {
  return name.ends_with(".pem") || name.starts_with("id_rsa");
}

struct Walker {
  const std::vector<rule>& rules;
  const WarnFn& warn;
  Scanned& out;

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
            out.files.push_back(std::move(f));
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
  Walker w{rules, warn, out};
  if (Error err = w.walk(root, ""); !err.ok()) return fail(err);
  std::sort(out.files.begin(), out.files.end(),
            [](const File& a, const File& b) { return a.Path < b.Path; });

  // One task per file, at most processors() at once: each worker takes the next file.
  std::atomic<size_t> next{0};
  std::mutex mu;
  Error first;
  auto work = [&] {
    for (size_t i = next++; i < out.files.size(); i = next++) {
      if (Error err = hashFile(out.files[i]); !err.ok()) {
        std::lock_guard lock(mu);
        if (first.ok()) first = err;
      }
    }
  };
  size_t workers = std::min<size_t>(static_cast<size_t>(processors()), out.files.size());
  std::vector<std::thread> pool;
  for (size_t i = 1; i < workers; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (!first.ok()) return fail(first);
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
