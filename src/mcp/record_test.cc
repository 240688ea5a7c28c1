/*
 * Runs sample records through schema, decoding and encoding, and compares the results with literal
 * JSON and exact error texts. One set of structs plays the arguments of a call, with an embedded
 * base and a list of nested items; the other plays a result, with one nested record that is always
 * there and one that may be absent. Their descriptions are built on first use by functions that
 * hand out references to statics, and the tests only read them.
 */
#include "mcp/record.h"

#include <gtest/gtest.h>

namespace quillo::mcp {
namespace {

struct Item {
  std::string path;
  std::string encoding;
};
struct Common {
  std::string site;
  bool prod = false;
};
// Derives from Common because embed() accepts only a base of the record's own type, whose members
// it reaches through a cast.
struct Args : Common {
  int limit = 0;
  int64_t big = 0;
  std::vector<std::string> emails;
  std::vector<Item> items;
};
struct Inner {
  std::string id;
  int64_t bytes = 0;
};
// The tests fill this by position in braces, so reordering the members changes what those
// initializers mean.
struct Out {
  std::string name;
  std::string note;
  bool live = false;
  int64_t count = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> tags;
  Inner inner;
  std::optional<Inner> extra;
};

// Static because argsRecord() keeps a reference to this record inside its decoding and encoding
// functions; a temporary would leave them dangling.
const Record<Item>& itemRecord() {
  static const auto r = Record<Item>()
                            .text("path", &Item::path, Need::required, "where")
                            .text("encoding", &Item::encoding, Need::optional);
  return r;
}
const Record<Common>& commonRecord() {
  static const auto r = Record<Common>()
                            .text("site", &Common::site, Need::optional, "the site")
                            .boolean("prod", &Common::prod, Need::optional);
  return r;
}
// embed() comes first, so "site" and "prod" lead the fields. "items" is the one required member,
// which is why most argument texts below carry it even when they test something else.
const Record<Args>& argsRecord() {
  static const auto r = Record<Args>()
                            .embed(commonRecord())
                            .integer("limit", &Args::limit, Need::optional)
                            .integer("big", &Args::big, Need::optional)
                            .texts("emails", &Args::emails, Need::optional)
                            .records("items", &Args::items, itemRecord(), Need::required, "all");
  return r;
}
const Record<Inner>& innerRecord() {
  static const auto r = Record<Inner>()
                            .text("id", &Inner::id, Need::required)
                            .integer("bytes", &Inner::bytes, Need::required);
  return r;
}
// The same inner description serves twice: a plain member picks the overload that makes it
// required, a std::optional member the one that makes it optional.
const Record<Out>& outRecord() {
  static const auto r = Record<Out>()
                            .text("name", &Out::name, Need::required)
                            .text("note", &Out::note, Need::optional)
                            .boolean("live", &Out::live, Need::required)
                            .integer("count", &Out::count, Need::optional)
                            .texts("warnings", &Out::warnings, Need::required)
                            .texts("tags", &Out::tags, Need::optional)
                            .record("inner", &Out::inner, innerRecord())
                            .record("extra", &Out::extra, innerRecord(), "more");
  return r;
}

TEST(RecordSchema, ObjectWithRequiredListAndNoOtherProperties) {
  Json want = Json::parse(R"({
    "type": "object",
    "properties": {
      "site": {"type": "string", "description": "the site"},
      "prod": {"type": "boolean"},
      "limit": {"type": "integer"},
      "big": {"type": "integer"},
      "emails": {"type": ["array", "null"], "items": {"type": "string"}},
      "items": {"type": ["array", "null"], "description": "all", "items": {
        "type": "object",
        "properties": {"path": {"type": "string", "description": "where"},
                       "encoding": {"type": "string"}},
        "required": ["path"],
        "additionalProperties": false}}
    },
    "required": ["items"],
    "additionalProperties": false})");
  EXPECT_EQ(argsRecord().schema(), want);

  struct None {};
  // Compared as text, so the order of the keys counts too, and a record without members must still
  // write its empty "required" list.
  EXPECT_EQ(base::encodeJSON(Record<None>().schema()),
            R"({"type":"object","properties":{},"required":[],"additionalProperties":false})");
}

TEST(RecordDecode, AcceptsWhatTheSchemaAdmitsAndNamesTheFirstMisfit) {
  struct Case {
    const char* args;
    const char* error;  // empty: accepted
  } cases[] = {
      {R"({"items":[]})", ""},
      {R"({"items":null,"emails":null})", ""},
      {R"({"site":"a","prod":true,"limit":3,"emails":["x"],"items":[{"path":"p"}]})", ""},
      {R"({"items":[],"limit":7.0})", ""},
      {"[]", "has type array, want object"},
      {"null", "has type null, want object"},
      {"{}", "missing required property \"items\""},
      {R"({"items":[],"extra":1})", "unexpected property \"extra\""},
      {R"({"items":[],"site":5})", "property \"site\": has type integer, want string"},
      {R"({"items":[],"site":null})", "property \"site\": has type null, want string"},
      {R"({"items":[],"prod":"yes"})", "property \"prod\": has type string, want boolean"},
      {R"({"items":[],"limit":1.5})", "property \"limit\": has type number, want integer"},
      {R"({"items":[],"limit":"3"})", "property \"limit\": has type string, want integer"},
      {R"({"items":[],"emails":"a@b"})", "property \"emails\": has type string, want array"},
      {R"({"items":[],"emails":["a",2]})", "property \"emails[1]\": has type integer, want string"},
      {R"({"items":{}})", "property \"items\": has type object, want array"},
      {R"({"items":[{"path":"a"},{}]})", "missing required property \"items[1].path\""},
      {R"({"items":[{"path":"a","mode":1}]})", "unexpected property \"items[0].mode\""},
      {R"({"items":[7]})", "property \"items[0]\": has type integer, want object"},
  };
  for (const auto& c : cases) {
    // A fresh target for each row, since a failed decode may leave it partly filled.
    Args a;
    Error e = argsRecord().decode(Json::parse(c.args), a);
    // An accepted row expects an empty text, so this one comparison covers success and failure
    // alike.
    EXPECT_EQ(e.text(), c.error) << c.args;
  }
}

TEST(RecordDecode, FillsFieldsAndClampsWholeNumbersToTheirRange) {
  Args a;
  ASSERT_TRUE(argsRecord()
                  .decode(Json::parse(R"({"site":"s","prod":true,"limit":1e30,"big":-1e300,
                      "emails":["x","y"],"items":[{"path":"p","encoding":"base64"}]})"),
                          a)
                  .ok());
  EXPECT_EQ(a.site, "s");
  EXPECT_TRUE(a.prod);
  // 1e30 is a float without a fraction, so it counts as whole and is cut to the top of a 32-bit
  // field; -1e300 below is cut to the bottom of a 64-bit one.
  EXPECT_EQ(a.limit, INT32_MAX);
  EXPECT_EQ(a.big, INT64_MIN);
  EXPECT_EQ(a.emails, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(a.items.size(), 1u);
  EXPECT_EQ(a.items[0].encoding, "base64");

  struct Limits {
    const char* json;
    int want;
  } limits[] = {{"18446744073709551615", INT32_MAX},
                {"-9223372036854775808", INT32_MIN},
                {"9223372036854775807", INT32_MAX},
                {"-5", -5},
                {"2147483648", INT32_MAX}};
  // The number is pasted into the JSON as text, so the parser picks its kind: 18446744073709551615
  // fits only an unsigned 64-bit value, while -5 is signed, and both branches of the clamp get
  // exercised. 2147483648 is just one past the largest 32-bit value.
  for (const auto& l : limits) {
    Args b;
    ASSERT_TRUE(argsRecord()
                    .decode(Json::parse(std::string(R"({"items":[],"limit":)") + l.json + "}"), b)
                    .ok());
    EXPECT_EQ(b.limit, l.want) << l.json;
  }
}

TEST(RecordEncode, LeavesOutEmptyOptionalMembersAndWritesRequiredOnes) {
  // A default Out loses "note", "count", "tags" and "extra", which are optional and empty. "live",
  // "warnings" and the zero "bytes" stay because they are required.
  EXPECT_EQ(base::encodeJSON(outRecord().encode(Out{})),
            R"({"name":"","live":false,"warnings":[],"inner":{"id":"","bytes":0}})");
  // The zero "bytes" in the last member shows that a nested record follows its own rules: "extra"
  // is optional, but once present it writes its required members.
  Out full{"n", "hi", true, 3, {"w"}, {"t"}, {"i", 5}, Inner{"e", 0}};
  EXPECT_EQ(base::encodeJSON(outRecord().encode(full)),
            R"({"name":"n","note":"hi","live":true,"count":3,"warnings":["w"],"tags":["t"],)"
            R"("inner":{"id":"i","bytes":5},"extra":{"id":"e","bytes":0}})");
}

// Encodes, decodes the result and encodes again. A member that decoding lost or changed would make
// the two encodings differ; they are compared in place of the structs because Out defines no
// equality.
TEST(RecordEncode, ItsOutputPassesItsOwnCheck) {
  Out full{"n", "hi", true, 3, {"w"}, {"t"}, {"i", 5}, Inner{"e", 0}};
  Out back;
  ASSERT_TRUE(outRecord().decode(outRecord().encode(full), back).ok());
  EXPECT_EQ(outRecord().encode(back), outRecord().encode(full));
}

}  // namespace
}  // namespace quillo::mcp
