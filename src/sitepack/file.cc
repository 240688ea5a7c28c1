#include "sitepack/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/encoding.h"

namespace quillo::sitepack {

namespace {

class MemReader : public Reader {
 public:
  explicit MemReader(std::string_view data) : data_(data) {}
  Result<size_t> read(char* buf, size_t n) override {
    size_t k = std::min(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  Error rewind() override {
    pos_ = 0;
    return {};
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

class FdReader : public Reader {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~FdReader() override { ::close(fd_); }
  Result<size_t> read(char* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      return fail(Error::other("read " + name_ + ": " + std::strerror(errno)));
    }
  }
  Error rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
      return Error::other("seek " + name_ + ": " + std::strerror(errno));
    }
    return {};
  }
  int fd() const override { return fd_; }

 private:
  int fd_;
  std::string name_;
};

}  // namespace

std::unique_ptr<Reader> fdReader(int fd, std::string name) {
  return std::make_unique<FdReader>(fd, std::move(name));
}

Result<std::unique_ptr<Reader>> File::open() const {
  if (abs.empty()) return std::make_unique<MemReader>(data);
  int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::other("open " + abs + ": " + std::strerror(errno)));
  return fdReader(fd, abs);
}

File FromBytes(std::string path, std::string content) {
  File f;
  f.Path = std::move(path);
  f.SHA256 = base::sha256Hex(content);
  f.Size = static_cast<int64_t>(content.size());
  f.data = std::move(content);
  return f;
}

base::Json toJSON(const File& f) {
  base::Json j = base::Json::object();
  j["path"] = f.Path;
  j["sha256"] = f.SHA256;
  j["size"] = f.Size;
  return j;
}

namespace {

// One writer for both forms: `indent` < 0 is compact, else blanks per level, as the JSON
// encoder lays out a list of objects.
std::string writeList(const std::vector<File>& files, int indent, int level) {
  if (files.empty()) return "[]";
  const bool pretty = indent >= 0;
  const std::string outer =
      pretty ? "\n" + std::string(static_cast<size_t>(indent * level), ' ') : "";
  const std::string item = pretty ? outer + std::string(static_cast<size_t>(indent), ' ') : "";
  const std::string member = pretty ? item + std::string(static_cast<size_t>(indent), ' ') : "";
  const char* colon = pretty ? "\": " : "\":";
  // Room for all of it at once, so that megabytes of text are not copied as the string grows.
  size_t size = 2 + outer.size();
  for (const File& f : files) size += 2 * f.Path.size() + f.SHA256.size() + 64 + 4 * item.size();
  std::string out;
  out.reserve(size);
  out += '[';
  char digits[24];
  for (size_t i = 0; i < files.size(); ++i) {
    const File& f = files[i];
    if (i > 0) out += ',';
    out += item;
    out += '{';
    out += member;
    out += "\"path";
    out += colon;
    base::appendJSONString(out, f.Path);
    out += ',';
    out += member;
    out += "\"sha256";
    out += colon;
    base::appendJSONString(out, f.SHA256);
    out += ',';
    out += member;
    out += "\"size";
    out += colon;
    auto end = std::to_chars(digits, digits + sizeof digits, f.Size).ptr;
    out.append(digits, end);
    out += item;
    out += '}';
  }
  out += outer;
  out += ']';
  return out;
}

}  // namespace

std::string listJSON(const std::vector<File>& files) {
  return writeList(files, -1, 0);
}

std::string listJSONIndent(const std::vector<File>& files, int level) {
  return writeList(files, 2, level);
}

void decode(base::JsonReader& r, File& f) {
  r.text("path", f.Path);
  r.text("sha256", f.SHA256);
  r.i64("size", f.Size);
}

}  // namespace quillo::sitepack
