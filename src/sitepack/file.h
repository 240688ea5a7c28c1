// One file of a deploy, and the readers its content is read through.
//
// A `File` comes from the folder scan (content on disk at `abs`) or from `FromBytes` (content
// held in memory). Its JSON form is exactly {"path","sha256","size"}: the file list of the plan
// and begin requests and of saved plans.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace quillo::sitepack {

// A source of bytes that can start over. Not thread-safe; one user at a time.
class Reader {
 public:
  virtual ~Reader() = default;
  // Fills up to `n` bytes; returns how many, 0 only at the end.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
  // Starts over at the first byte.
  virtual Error rewind() = 0;
  // The open file behind the reader, positioned where the next read would start, so that the
  // kernel can copy from it; -1 for content held in memory.
  virtual int fd() const { return -1; }
};

struct File {
  std::string Path;    // relative, "/"-separated, no leading "/"
  std::string SHA256;  // 64 lower-case hex digits
  int64_t Size = 0;
  std::string abs;   // where the content is read from disk; empty for content in memory
  std::string data;  // the content itself, for records made by FromBytes

  // A reader over the content: over `data` when `abs` is empty, else the file at `abs` opened
  // for reading (an open failure is returned as the system words it). The reader closes the
  // file when it goes away.
  Result<std::unique_ptr<Reader>> open() const;
};

// A record for content held in memory: SHA256 and Size computed from `content`.
File FromBytes(std::string path, std::string content);

// {"path","sha256","size"}.
base::Json toJSON(const File& f);
// The list of toJSON records as JSON text, written straight to text and byte for byte what
// base::encodeJSON writes for it (a list of many thousand files is not worth a JSON tree).
std::string listJSON(const std::vector<File>& files);
// The same as base::encodeJSONIndent writes it when the list stands `level` levels deep.
std::string listJSONIndent(const std::vector<File>& files, int level);
void decode(base::JsonReader& r, File& f);

// A reader over a descriptor that it owns and closes. `name` is used in error texts.
std::unique_ptr<Reader> fdReader(int fd, std::string name);

}  // namespace quillo::sitepack
