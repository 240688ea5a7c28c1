#include "sitepack/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/encoding.h"
#include "base/parallel.h"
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

// A list this long is written in pieces of this many records side by side (base::parallelFor):
// one thread takes milliseconds over 20,000 records, which a plan waits for. The pieces are
// measured first and then written in place into one buffer, since a buffer of its own for each
// piece costs more in page faults and unmapping than the writing itself.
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
  std::string_view colon;
};

// One piece of the list: records [begin, end), each after a comma but the list's first. The
// strings that need escapes (rare) are encoded once, when the piece is measured, and the
// writing takes them from there instead of testing every string again.
struct listPiece {
  size_t begin = 0, end = 0;
  size_t size = 0;
  // The escaped strings by place (2 * record for its path, 2 * record + 1 for its digest), in
  // that order.
  std::vector<std::pair<size_t, std::string>> escaped;

  void measure(const std::vector<File>& files, const listForm& form) {
    // Around the two strings and the digits: '{', two commas and '}', the names and their colons.
    const size_t fixed = 2 * form.item.size() + 3 * form.member.size() + 3 * form.colon.size() +
                         std::string_view("\"path\"sha256\"size").size() + 4;
    char digits[24];
    for (size_t i = begin; i < end; ++i) {
      const File& f = files[i];
      size += fixed + (i > 0 ? 1 : 0);
      size += std::to_chars(digits, digits + sizeof digits, f.Size).ptr - digits;
      for (size_t place : {2 * i, 2 * i + 1}) {
        const std::string& text = place % 2 == 0 ? f.Path : f.SHA256;
        if (base::isPlainJSONString(text)) {
          size += text.size() + 2;
        } else {
          escaped.emplace_back(place, base::encodeJSON(base::Json(text)));
          size += escaped.back().second.size();
        }
      }
    }
  }

  // Writes the piece at `at`, which has room for exactly `size` bytes.
  void write(const std::vector<File>& files, const listForm& form, char* at) const {
    auto put = [&at](std::string_view s) {
      std::memcpy(at, s.data(), s.size());
      at += s.size();
    };
    size_t next = 0;  // the next escaped string
    auto putString = [&](const std::string& text, size_t place) {
      if (next < escaped.size() && escaped[next].first == place) {
        put(escaped[next++].second);
      } else {
        *at++ = '"';
        put(text);
        *at++ = '"';
      }
    };
    for (size_t i = begin; i < end; ++i) {
      const File& f = files[i];
      if (i > 0) *at++ = ',';
      put(form.item);
      *at++ = '{';
      put(form.member);
      put("\"path");
      put(form.colon);
      putString(f.Path, 2 * i);
      *at++ = ',';
      put(form.member);
      put("\"sha256");
      put(form.colon);
      putString(f.SHA256, 2 * i + 1);
      *at++ = ',';
      put(form.member);
      put("\"size");
      put(form.colon);
      at = std::to_chars(at, at + 24, f.Size).ptr;
      put(form.item);
      *at++ = '}';
    }
  }
};

std::string writeList(const std::vector<File>& files, int indent, int level) {
  if (files.empty()) return "[]";
  const listForm form(indent, level);
  size_t n = std::min((files.size() + kRecordsPerPiece - 1) / kRecordsPerPiece,
                      static_cast<size_t>(processors()));
  size_t per = (files.size() + n - 1) / n;
  std::vector<listPiece> pieces(n);
  for (size_t k = 0; k < n; ++k) {
    pieces[k].begin = std::min(files.size(), k * per);
    pieces[k].end = std::min(files.size(), (k + 1) * per);
  }
  base::parallelFor(n, [&](size_t k) { pieces[k].measure(files, form); });
  std::vector<size_t> offset(n);
  size_t size = 1;  // '['
  for (size_t k = 0; k < n; ++k) {
    offset[k] = size;
    size += pieces[k].size;
  }
  size += form.outer.size() + 1;
  std::string out;
  out.resize_and_overwrite(size, [&](char* buf, size_t) {
    buf[0] = '[';
    base::parallelFor(n, [&](size_t k) { pieces[k].write(files, form, buf + offset[k]); });
    std::copy(form.outer.begin(), form.outer.end(), buf + size - 1 - form.outer.size());
    buf[size - 1] = ']';
    return size;
  });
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
