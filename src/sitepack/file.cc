#include "sitepack/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include "base/encoding.h"
#include "sitepack/scan.h"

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

// A list this long is written in pieces of this many records on as many threads, and the pieces
// joined: one thread takes milliseconds over 20,000 records, which a plan waits for.
constexpr size_t kRecordsPerPiece = 2048;

// The layout of one form: `indent` < 0 is compact, else blanks per level, as the JSON encoder
// lays out a list of objects.
struct listForm {
  listForm(int indent, int level) {
    const bool pretty = indent >= 0;
    outer = pretty ? "\n" + std::string(static_cast<size_t>(indent * level), ' ') : "";
    item = pretty ? outer + std::string(static_cast<size_t>(indent), ' ') : "";
    member = pretty ? item + std::string(static_cast<size_t>(indent), ' ') : "";
    colon = pretty ? "\": " : "\":";
  }
  std::string outer, item, member;
  const char* colon;
};

// The records [begin, end) of the list, each after a comma but the list's first.
std::string writeRecords(const std::vector<File>& files, size_t begin, size_t end,
                         const listForm& form) {
  // Room for all of it at once, so that megabytes of text are not copied as the string grows.
  size_t size = 0;
  for (size_t i = begin; i < end; ++i) {
    size += 2 * files[i].Path.size() + files[i].SHA256.size() + 64 + 4 * form.item.size();
  }
  std::string out;
  out.reserve(size);
  char digits[24];
  for (size_t i = begin; i < end; ++i) {
    const File& f = files[i];
    if (i > 0) out += ',';
    out += form.item;
    out += '{';
    out += form.member;
    out += "\"path";
    out += form.colon;
    base::appendJSONString(out, f.Path);
    out += ',';
    out += form.member;
    out += "\"sha256";
    out += form.colon;
    base::appendJSONString(out, f.SHA256);
    out += ',';
    out += form.member;
    out += "\"size";
    out += form.colon;
    auto stop = std::to_chars(digits, digits + sizeof digits, f.Size).ptr;
    out.append(digits, stop);
    out += form.item;
    out += '}';
  }
  return out;
}

std::string writeList(const std::vector<File>& files, int indent, int level) {
  if (files.empty()) return "[]";
  const listForm form(indent, level);
  size_t pieces = std::min((files.size() + kRecordsPerPiece - 1) / kRecordsPerPiece,
                           static_cast<size_t>(processors()));
  size_t per = (files.size() + pieces - 1) / pieces;
  std::vector<std::string> text(pieces);
  std::vector<std::thread> writers;
  for (size_t k = 1; k < pieces; ++k) {
    writers.emplace_back([&, k] {
      text[k] = writeRecords(files, k * per, std::min(files.size(), (k + 1) * per), form);
    });
  }
  text[0] = writeRecords(files, 0, std::min(files.size(), per), form);
  for (auto& w : writers) w.join();
  size_t size = 2 + form.outer.size();
  for (const std::string& t : text) size += t.size();
  std::string out;
  out.reserve(size);
  out += '[';
  for (const std::string& t : text) out += t;
  out += form.outer;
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
