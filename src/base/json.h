// JSON as the program speaks it. Output is written the way the service and scripts expect:
// compact for request bodies, indented by two blanks for "--json", with "<", ">" and "&" inside
// strings written as \u003c, \u003e and \u0026, and member order kept as the record gives it
// (string maps are built in key order by their callers).
//
// Input is read leniently: members a record does not know are ignored, member names match
// record fields without regard to case (an exact match is preferred), and null leaves a field
// as it was. A member of the wrong type fails the decoding of the whole answer.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace quillo::base {

using Json = nlohmann::ordered_json;
// A request body: a string map of JSON values, encoded in key order. A member may instead be
// given in `text` as its compact JSON text, written as it stands: a list of many thousand files
// is written straight to text rather than built as a tree of small values.
struct JsonMap : std::map<std::string, Json> {
  using std::map<std::string, Json>::map;
  std::map<std::string, std::string> text;  // member name -> compact JSON text
};

// Compact encoding with the escapes above; invalid UTF-8 becomes U+FFFD.
std::string encodeJSON(const Json& v);
// Indented by two blanks per level, with the escapes above, no trailing line feed.
std::string encodeJSONIndent(const Json& v);
// The compact encoding of a body, members of both kinds in key order: the same bytes as
// encodeJSON(mapToJSON(m)).
std::string encodeMap(const JsonMap& m);
// The same bytes in pieces that leave the text members where they are: own[0], *text[0],
// own[1], *text[1], ..., own[text.size()]. A request sends a file list of megabytes from the
// string it was written into, instead of from a copy. Valid while `m` is.
struct MapPieces {
  std::vector<std::string> own;          // the encoded rest, around the text members
  std::vector<const std::string*> text;  // the text members, in key order
  // The pieces in their order: count() of them, piece(k) the k-th.
  size_t count() const { return own.size() + text.size(); }
  const std::string& piece(size_t k) const { return k % 2 == 0 ? own[k / 2] : *text[k / 2]; }
  size_t size() const;
};
MapPieces encodeMapPieces(const JsonMap& m);
// Builds an object from a string map, members in key order (those given as text parsed).
Json mapToJSON(const JsonMap& m);
// Appends `s` as a JSON string, quotes included, exactly as encodeJSON writes it.
void appendJSONString(std::string& out, std::string_view s);
// True when encodeJSON writes `s` as it stands between two quotes.
bool isPlainJSONString(std::string_view s);
// Writes the value indented, then a line feed. Fails only when the stream does.
Error writeJSON(std::ostream& out, const Json& v);

// The deepest nesting of arrays and objects that any JSON text read by the program may have.
// Building, copying and freeing a value recurse once per level, so a deeper text is refused
// before it is parsed instead of exhausting the stack.
inline constexpr int kMaxJSONDepth = 256;

// True when arrays and objects in `text` nest deeper than `limit`. Brackets inside strings do not
// count. Texts that are not JSON may give either answer; the parser refuses them anyway.
bool nestsDeeper(std::string_view text, int limit = kMaxJSONDepth);

// Parses a complete JSON text; the error names what is wrong, a text nested deeper than
// kMaxJSONDepth included.
Result<Json> parseJSON(std::string_view text);

// Parses the way nlohmann's parse(text, nullptr, false) does, for readers that only ask
// is_discarded(): a broken text or one nested deeper than kMaxJSONDepth gives a discarded value.
template <class J>
J parseOrDiscard(std::string_view text) {
  if (nestsDeeper(text)) return J(J::value_t::discarded);
  return J::parse(text.begin(), text.end(), nullptr, false);
}

// Finds a member of an object: exact name first, then without regard to ASCII case.
// Returns nullptr when `obj` is not an object or has no such member.
const Json* member(const Json& obj, std::string_view name);

// Reads the members of one JSON object into a record's fields. Each reader leaves its field as
// it was when the member is absent or null; a member of the wrong type records an error, and
// `error()` gives the first one.
class JsonReader {
 public:
  explicit JsonReader(const Json& obj, std::string path = "");

  void text(std::string_view name, std::string& out);
  void boolean(std::string_view name, bool& out);
  void int32(std::string_view name, int32_t& out);
  // A signed 64-bit count given as a JSON number or as decimal digits in a JSON string.
  // Unlike the other readers, null is an error here.
  void i64(std::string_view name, int64_t& out);
  // Any JSON number, its fraction dropped (as OAuth servers write "expires_in").
  void seconds(std::string_view name, int64_t& out);
  void texts(std::string_view name, std::vector<std::string>& out);
  // The member as JSON text (compact), or empty when absent or null.
  void raw(std::string_view name, std::string& out);
  // A nested record: `decode(JsonReader&, T&)` must exist for T.
  template <class T>
  void record(std::string_view name, T& out);
  template <class T>
  void records(std::string_view name, std::vector<T>& out);

  const Json* find(std::string_view name) const { return member(obj_, name); }
  const Error& error() const { return err_; }
  void fail(std::string_view name, std::string_view want);

 private:
  const Json& obj_;
  std::string path_;
  Error err_;
};

// Reads an i64 from one JSON value (number or string of decimal digits).
Result<int64_t> readI64(const Json& v);

// Decodes a whole answer into a record with `decode(JsonReader&, T&)`. An empty or broken text
// fails; a JSON null leaves the record unchanged; anything but an object fails.
template <class T>
Error decodeJSON(std::string_view text, T& out);

// ---- implementation of the templates ----

template <class T>
void JsonReader::record(std::string_view name, T& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_object()) return fail(name, "an object");
  JsonReader sub(*v, path_.empty() ? std::string(name) : path_ + "." + std::string(name));
  decode(sub, out);
  if (err_.ok() && !sub.error().ok()) err_ = sub.error();
}

template <class T>
void JsonReader::records(std::string_view name, std::vector<T>& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_array()) return fail(name, "a list");
  out.clear();
  for (const Json& item : *v) {
    T rec{};
    if (item.is_object()) {
      JsonReader sub(item, path_.empty() ? std::string(name) : path_ + "." + std::string(name));
      decode(sub, rec);
      if (err_.ok() && !sub.error().ok()) err_ = sub.error();
    } else if (!item.is_null()) {
      return fail(name, "a list of objects");
    }
    out.push_back(std::move(rec));
  }
}

template <class T>
Error decodeJSON(std::string_view text, T& out) {
  auto parsed = parseJSON(text);
  if (!parsed) return parsed.error();
  if (parsed->is_null()) return Error();
  if (!parsed->is_object())
    return Error::other("cannot decode the answer: it is not a JSON object");
  JsonReader r(*parsed);
  decode(r, out);
  return r.error();
}

}  // namespace quillo::base
