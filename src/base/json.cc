/*
 * Turns JSON values into text with markup characters escaped, and reads JSON text back into record
 * fields. On the way out, nlohmann's dump passes through escapeMarkup; a map is cut into pieces by
 * encodeMapPieces, which encodeMap joins. On the way in, parseJSON bounds the nesting before it
 * builds a tree, and JsonReader looks members up in that tree through member(). The reader keeps
 * its first error, so a caller can read all fields and check once at the end.
 */
#include "base/json.h"

#include <array>
#include <charconv>
#include <cstring>
#include <set>

#include <fmt/format.h>

namespace quillo::base {
namespace {

// nlohmann writes "<", ">" and "&" as they are, and they can appear only inside strings, so the
// escapes can be applied to the whole text. U+2028 and U+2029 are escaped too, since some
// readers of JSON inside scripts take them for line ends.
std::string escapeMarkup(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
               (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      // The dump leaves non-ASCII characters as raw UTF-8, so U+2028 arrives as E2 80 A8 and
      // U+2029 as E2 80 A9. The last byte picks the escape.
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string encodeJSON(const Json& v) {
  return escapeMarkup(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string encodeJSONIndent(const Json& v) {
  return escapeMarkup(v.dump(2, ' ', false, Json::error_handler_t::replace));
}

// Walks the names of both maps in one sorted order, gathering encoded text in cur until a text
// member interrupts it. With create false, files as text and live true, own[0] is
// {"create":false,"files": and own[1] is ,"live":true}. The last push leaves own one longer than
// text, even for an empty map, and piece() relies on that to alternate.
MapPieces encodeMapPieces(const JsonMap& m) {
  std::set<std::string_view> names;
  for (const auto& [k, v] : m) names.insert(k);
  for (const auto& [k, t] : m.text) names.insert(k);
  MapPieces p;
  std::string cur = "{";
  bool first = true;
  for (std::string_view name : names) {
    if (!first) cur += ',';
    first = false;
    appendJSONString(cur, name);
    cur += ':';
    // A name in both maps takes its text form. mapToJSON lets text overwrite too, and the two must
    // agree.
    if (auto t = m.text.find(std::string(name)); t != m.text.end()) {
      p.own.push_back(std::move(cur));
      p.text.push_back(&t->second);
      cur.clear();
    } else {
      cur += encodeJSON(m.find(std::string(name))->second);
    }
  }
  cur += '}';
  p.own.push_back(std::move(cur));
  return p;
}

size_t MapPieces::size() const {
  size_t n = 0;
  for (size_t k = 0; k < count(); ++k) n += piece(k).size();
  return n;
}

std::string encodeMap(const JsonMap& m) {
  MapPieces p = encodeMapPieces(m);
  std::string out;
  out.reserve(p.size());  // the text members are the bulk: once, not by doubling
  for (size_t k = 0; k < p.count(); ++k) out += p.piece(k);
  return out;
}

Json mapToJSON(const JsonMap& m) {
  // Json keeps insertion order, so members are sorted here first. Each text member must be valid
  // JSON, since parse throws otherwise.
  std::map<std::string, Json> all(m.begin(), m.end());
  for (const auto& [k, t] : m.text) all[k] = Json::parse(t);
  Json out = Json::object();
  for (auto& [k, v] : all) out[k] = std::move(v);
  return out;
}

bool isPlainJSONString(std::string_view s) {
  // Plain printable ASCII, the form of nearly every path and every digest, is written as it
  // stands; anything else (escapes, markup, control characters, UTF-8, bytes that are not
  // UTF-8) goes through the encoder itself, so the two can never disagree. Eight bytes are
  // tested at once, without a branch per byte: a plan tests megabytes of paths and digests.
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  auto hasZero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  // XOR turns a byte equal to c into zero, which hasZero finds. A borrow can also mark the byte
  // above a match, so only whether the result is zero counts, not which bits are set.
  auto hasByte = [&](uint64_t x, unsigned char c) { return hasZero(x ^ (kOnes * c)); };
  auto special = [&](uint64_t x) {
    return ((x - kOnes * 0x20) & ~x & kHigh) |  // below 0x20 (or 0x80 and up)
           (((x + kOnes * 1) | x) & kHigh) |    // 0x7f and up
           hasByte(x, '"') | hasByte(x, '\\') | hasByte(x, '<') | hasByte(x, '>') | hasByte(x, '&');
  };
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    if (special(x) != 0) return false;
  }
  if (i < s.size()) {
    // The tail of 1 to 7 bytes overwrites part of the padding. Zero bytes would not do, as they
    // count as control characters.
    uint64_t x = kOnes * 'a';  // padding that is plain
    std::memcpy(&x, s.data() + i, s.size() - i);
    if (special(x) != 0) return false;
  }
  return true;
}

void appendJSONString(std::string& out, std::string_view s) {
  if (!isPlainJSONString(s)) {
    out += encodeJSON(Json(std::string(s)));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

Error writeJSON(std::ostream& out, const Json& v) {
  out << encodeJSONIndent(v) << '\n';
  // Buffered output may fail only when it is written out, so the flush comes before the test.
  out.flush();
  if (!out) return Error::other("writing JSON output failed");
  return Error();
}

// Counts in a loop, not by recursion, so deep input costs no stack here. With limit 2, [[[ gives
// true at the third bracket, while [[],[]] stays at 2.
bool nestsDeeper(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Result<Json> parseJSON(std::string_view text) {
  if (nestsDeeper(text)) {
    return fail(Error::other(fmt::format(
        "invalid JSON: arrays and objects nested more than {} levels deep", kMaxJSONDepth)));
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      return fail(Error::other("unexpected end of JSON input"));
    }
    return fail(Error::other(fmt::format("invalid JSON: {}", e.what())));
  }
}

// The result points into obj, so it must not be used after obj is changed or destroyed.
const Json* member(const Json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  if (it != obj.end()) return &*it;
  const Json* found = nullptr;
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    const std::string& k = i.key();
    if (k.size() != name.size()) continue;
    bool same = true;
    for (size_t j = 0; j < k.size() && same; ++j) {
      same = std::tolower(static_cast<unsigned char>(k[j])) ==
             std::tolower(static_cast<unsigned char>(name[j]));
    }
    if (same) found = &i.value();  // the last of several spellings wins
  }
  return found;
}

JsonReader::JsonReader(const Json& obj, std::string path) : obj_(obj), path_(std::move(path)) {}

void JsonReader::fail(std::string_view name, std::string_view want) {
  // Later failures are dropped. With path "in", a bad "count" is reported as "in.count".
  if (!err_.ok()) return;
  std::string where = path_.empty() ? std::string(name) : path_ + "." + std::string(name);
  err_ =
      Error::other(fmt::format("cannot decode the answer: member \"{}\" is not {}", where, want));
}

void JsonReader::text(std::string_view name, std::string& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_string()) return fail(name, "text");
  out = v->get<std::string>();
}

void JsonReader::boolean(std::string_view name, bool& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_boolean()) return fail(name, "true or false");
  out = v->get<bool>();
}

void JsonReader::int32(std::string_view name, int32_t& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (v->is_number_integer()) {
    auto n = v->get<int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX) {
      out = static_cast<int32_t>(n);
      return;
    }
  }
  fail(name, "a 32-bit whole number");
}

Result<int64_t> readI64(const Json& v) {
  if (v.is_number_integer()) {
    // Converting a larger unsigned value to int64_t would wrap it to a negative number, so
    // 9223372036854775808 is refused first.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return fail(Error::other("number out of range"));
    }
    return v.get<int64_t>();
  }
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    // Quote characters at either end are removed before the number is read.
    while (!s.empty() && s.front() == '"') s.erase(s.begin());
    while (!s.empty() && s.back() == '"') s.pop_back();
    int64_t n = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, n);
    // The whole text must be consumed: "12x" stops at the x, leaving p short of e. Overflow is
    // reported through ec.
    if (ec == std::errc() && p == e && b != e) return n;
  }
  return fail(Error::other("not a 64-bit whole number"));
}

void JsonReader::i64(std::string_view name, int64_t& out) {
  const Json* v = find(name);
  if (v == nullptr) return;
  // With no null test before it, a null reaches readI64 and is refused there.
  auto n = readI64(*v);
  if (!n) return fail(name, "a 64-bit whole number");
  out = *n;
}

void JsonReader::seconds(std::string_view name, int64_t& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_number()) return fail(name, "a number");
  double d = v->get<double>();
  // Casting a double outside int64_t's range is undefined, so the bounds sit just inside it; the
  // negated test also refuses NaN. The cast cuts toward zero: 3599.9 gives 3599.
  if (!(d > -9.2e18 && d < 9.2e18)) return fail(name, "a number in range");
  out = static_cast<int64_t>(d);
}

void JsonReader::texts(std::string_view name, std::vector<std::string>& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_array()) return fail(name, "a list of texts");
  // Collected aside, so a wrong item, as in ["a",1], leaves out untouched. A null item becomes an
  // empty text and keeps its place.
  std::vector<std::string> items;
  for (const Json& item : *v) {
    if (item.is_null()) {
      items.emplace_back();
    } else if (item.is_string()) {
      items.push_back(item.get<std::string>());
    } else {
      return fail(name, "a list of texts");
    }
  }
  out = std::move(items);
}

void JsonReader::raw(std::string_view name, std::string& out) {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return;
  // This skips escapeMarkup, so <, > and & stay as they are, unlike in encodeJSON.
  out = v->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quillo::base
