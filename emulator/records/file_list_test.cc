/*
 * Runs each request body through two readers and demands the same outcome. One way builds the
 * whole JSON tree and hands its "files" member to filesFromJSON; the other goes through
 * FileListReader. The tree's result serves as the expectation, so the cases carry no expected
 * values of their own, and a new case is just one more body in the list.
 */
#include "emulator/records/file_list.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "emulator/records/plan.h"

namespace quillo::emulator {
namespace {

using Json = nlohmann::json;

// What one way of reading yields. When `object` is false the other members keep their defaults and
// mean nothing.
struct Read {
  bool object = false;  // the body is a JSON object
  Json rest;            // the tree without "files"
  std::optional<std::vector<DeployFile>> files;
  std::string why;
};

// The body read the way the handlers read it before: a whole tree, then its "files" member.
Read throughTree(const std::string& body) {
  Read r;
  Json tree = base::parseOrDiscard<Json>(body);
  if (!tree.is_object()) return r;
  r.object = true;
  // A body without "files" is passed on as null, which filesFromJSON takes as an empty list and
  // not as a fault.
  r.files = filesFromJSON(tree.contains("files") ? tree["files"] : Json(), r.why);
  // The reader leaves a "files" list out of its tree, so the member has to go here as well before
  // the two trees can be compared.
  tree.erase("files");
  r.rest = tree;
  return r;
}

Read throughReader(const std::string& body) {
  Read r;
  FileListReader reader;
  Json tree;
  // parse must run first: it fills both the reader and the tree that files() is given next.
  if (!reader.parse(body, tree) || !tree.is_object()) return r;
  r.object = true;
  // Asked before the erase below, since a "files" member that is no list is still in the tree and
  // has to be judged from there.
  r.files = reader.files(tree, r.why);
  tree.erase("files");
  r.rest = tree;
  return r;
}

// The arguments are pieces of JSON text and not plain values, so a caller can put a wrong kind
// anywhere: 5 gives a number, "5" within quotes a text. An empty `size` leaves the member out.
std::string entry(const std::string& path, const std::string& sha, const std::string& size) {
  return R"({"path":)" + path + R"(,"sha256":)" + sha + (size.empty() ? "" : R"(,"size":)" + size) +
         "}";
}

TEST(FileListReader, ReadsWhatTheTreeReadsAndFailsWhereItFails) {
  const std::string h = '"' + std::string(64, 'a') + '"', h2 = '"' + std::string(64, '0') + '"';
  // The two sound entries cover both accepted spellings of a size, the number 1 and the text "22".
  const std::string a = entry(R"("a")", h, "1"), b = entry(R"("b/c")", h2, R"("22")");
  const std::vector<std::string> bodies = {
      // well formed, with members the tree keeps
      R"({"files":[)" + a + "," + b + R"(],"live":true,"settings":{"x":[1,{"files":[]}]}})",
      R"({"live":false})",
      R"({"files":null})",
      R"({"files":[]})",
      R"({"settings":{"files":[1]},"files":[)" + a + "]}",
      // the list or an entry of the wrong kind
      R"({"files":{"a":1}})",
      R"({"files":"x"})",
      R"({"files":[)" + a + R"(,"x"]})",
      R"({"files":[[1,2]]})",
      R"({"files":[null,)" + a + "]}",
      // path, hash and size
      R"({"files":[{"sha256":)" + h + "}]}",
      R"({"files":[)" + entry(R"({"a":"b"})", h, "") + "]}",
      R"({"files":[)" + entry("5", h, "") + "]}",
      R"({"files":[)" + entry(R"("a")", '"' + std::string(64, 'A') + '"', "") + "]}",
      R"({"files":[)" + entry(R"("a")", R"("abc")", "") + "]}",
      R"({"files":[)" + entry(R"("a")", "7", "") + "]}",
      R"({"files":[{"path":"a"}]})",
      R"({"files":[)" + entry(R"("a")", h, "1.5") + "]}",
      R"({"files":[)" + entry(R"("a")", h, "-1") + "]}",
      R"({"files":[)" + entry(R"("a")", h, "18446744073709551615") + "]}",
      R"({"files":[)" + entry(R"("a")", h, R"("12a")") + "]}",
      R"({"files":[)" + entry(R"("a")", h, R"("1234567890123456789")") + "]}",
      R"({"files":[)" + entry(R"("a")", h, "true") + "]}",
      R"({"files":[)" + entry(R"("a")", h, "[1]") + "]}",
      R"({"files":[)" + entry(R"("a")", h, R"({"a":1})") + "]}",
      R"({"files":[)" + entry(R"("a")", h, "null") + "]}",
      // repeated paths, before and after a faulty entry
      R"({"files":[)" + a + "," + b + "," + a + "]}",
      R"({"files":[)" + a + "," + a + R"(,{"path":1}]})",
      R"({"files":[)" + a + R"(,{"path":1},)" + a + "]}",
      // repeated members: the last one counts
      R"({"files":[{"path":"a","path":5,"sha256":)" + h + "}]}",
      R"({"files":[{"path":5,"path":"a","sha256":)" + h + "}]}",
      R"({"files":[{"path":"a","size":[1],"sha256":)" + h + R"(,"size":3}]})",
      R"({"files":[)" + a + R"(],"files":"x"})",
      R"({"files":"x","files":[)" + a + "]}",
      // members the list does not read, holding lists and objects with the same names
      R"({"files":[{"path":"a","x":{"path":5,"size":[],"sha256":1},"sha256":)" + h +
          R"(,"y":[{"size":-1}]}]})",
      // no JSON object
      R"({"files":[{"path":"a")",
      R"({"files":[]} x)",
      R"([{"files":[]}])",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    Read want = throughTree(body), got = throughReader(body);
    ASSERT_EQ(got.object, want.object);
    // Both sides agree here that there is no object, so nothing else was filled in.
    if (!want.object) continue;
    EXPECT_EQ(got.rest, want.rest);
    // An ASSERT, because the lines below dereference both lists.
    ASSERT_EQ(got.files.has_value(), want.files.has_value()) << want.why << " / " << got.why;
    if (!want.files) {
      // The reason is compared only for a refused list, where it must match word for word,
      // including the index of the entry.
      EXPECT_EQ(got.why, want.why);
      continue;
    }
    // Stops at unequal lengths, as the loop indexes both lists by the length of one.
    ASSERT_EQ(got.files->size(), want.files->size());
    for (size_t i = 0; i < want.files->size(); ++i) {
      EXPECT_EQ((*got.files)[i].path, (*want.files)[i].path);
      EXPECT_EQ((*got.files)[i].sha256, (*want.files)[i].sha256);
      EXPECT_EQ((*got.files)[i].size, (*want.files)[i].size);
    }
  }
}

}  // namespace
}  // namespace quillo::emulator
