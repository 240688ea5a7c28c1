#include "sitepack/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "base/json.h"

namespace quillo::sitepack {
namespace {

// The list writers must give exactly the bytes of the JSON encoder over the list of records,
// whatever the scan admits as a path, so that request bodies and saved plans stay what they were.
TEST(FileList, SameBytesAsTheEncoder) {
  const char* paths[] = {
      "index.html",
      "a \"quoted\" name.html",
      "back\\slash\\dir/x.css",
      "tab\there, line\nfeed, cr\r, bell\x07, escape\x1b, del\x7f",
      "<script>&amp;</script>.html",
      "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.html",  // UTF-8
      "line\xe2\x80\xa8sep\xe2\x80\xa9para.txt",    // U+2028, U+2029
      "emoji \xf0\x9f\x98\x80.png",
      "bad\xff byte.bin",      // not UTF-8
      "cut \xc3",              // a sequence cut by the end
      "cut \xe2\x80 mid.txt",  // ... and in the middle
      "over\xc0\xaflong",      // an overlong form of "/"
      "surrogate\xed\xa0\x80.txt",
      "mixed\xff\xc3\xa9\xfe",
      "",
  };
  std::vector<File> files;
  int64_t size = 0;
  for (const char* p : paths) {
    File f = FromBytes(p, p);
    f.Size = size;
    size = size * 7 + 1;
    files.push_back(f);
  }
  files.back().Size = INT64_MAX;

  base::Json list = base::Json::array();
  for (const File& f : files) list.push_back(toJSON(f));
  EXPECT_EQ(listJSON(files), base::encodeJSON(list));
  base::Json nested = base::Json::object();
  nested["files"] = list;
  std::string indented = base::encodeJSONIndent(nested);
  EXPECT_EQ("{\n  \"files\": " + listJSONIndent(files, 1) + "\n}", indented);

  // Each path alone, so that a difference names its path.
  for (const File& f : files) {
    std::vector<File> one{f};
    EXPECT_EQ(listJSON(one), base::encodeJSON(base::Json::array({toJSON(f)}))) << f.Path;
  }
  EXPECT_EQ(listJSON({}), "[]");
  EXPECT_EQ(listJSONIndent({}, 1), "[]");
}

// Where two long texts part, with a little of each, instead of both whole.
std::string firstDifference(const std::string& got, const std::string& want) {
  auto [a, b] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (a == got.end() && b == want.end()) return "";
  size_t at = static_cast<size_t>(a - got.begin());
  size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + ": got ..." + got.substr(from, 80) + "... want ..." +
         want.substr(from, 80) + "...";
}

// A long list is written in pieces on several threads: the joints between them must not show.
TEST(FileList, LongListSameBytesAsTheEncoder) {
  for (size_t n : {2047, 2048, 2049, 9000, 20011}) {
    std::vector<File> files;
    base::Json list = base::Json::array();
    for (size_t i = 0; i < n; ++i) {
      File f = FromBytes((i % 7 == 0 ? "caf\xc3\xa9 \"" : "d/") + std::to_string(i), "x");
      f.Size = static_cast<int64_t>(i * 131);
      list.push_back(toJSON(f));
      files.push_back(std::move(f));
    }
    EXPECT_EQ(firstDifference(listJSON(files), base::encodeJSON(list)), "") << n;
    base::Json nested = base::Json::object();
    nested["files"] = list;
    EXPECT_EQ(firstDifference("{\n  \"files\": " + listJSONIndent(files, 1) + "\n}",
                              base::encodeJSONIndent(nested)),
              "")
        << n;
  }
}

}  // namespace
}  // namespace quillo::sitepack
