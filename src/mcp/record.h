// One description per record of the tool set gives the record's JSON Schema, its decoding and its
// encoding, so the three cannot disagree.
//
// The schema of a record is an object with one property per member, the members not marked
// optional listed as required (the list is present, possibly empty), and no other properties
// allowed. A list is an array of its items that also admits null; a nested record is an object
// of the same kind. 64-bit and narrower whole numbers are both "integer".
//
// Decoding is the argument check: it accepts exactly what the schema admits, and its error names
// the first member that does not fit. A whole number outside the range of its field is clamped to
// that range. Encoding leaves out an optional member that is empty, zero or false; a required list
// is written as [] when empty, never as null.
//
// A Record is built once and then only read; it may be shared between threads.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"

namespace quillo::mcp {

using Json = base::Json;

enum class Need { required, optional };

// The JSON type name of a value as a schema spells it ("string", "integer", "number", ...).
std::string jsonType(const Json& v);

// `v` as a whole number clamped to [lo, hi], or nullopt when `v` is not a whole number
// (a float with a fraction, or not a number at all). Floats with no fraction count as whole.
std::optional<int64_t> clampedInteger(const Json& v, int64_t lo, int64_t hi);

// True for the values an optional member is left out with: null, "", false, 0 and [].
bool emptyValue(const Json& v);

namespace detail {
// "files[2].path" from "files[2]" and "path".
inline std::string join(const std::string& at, const std::string& name) {
  return at.empty() ? name : at + "." + name;
}
inline Error wrongType(const std::string& at, const Json& v, std::string_view want) {
  return Error::other(fmt::format("property \"{}\": has type {}, want {}", at, jsonType(v), want));
}
}  // namespace detail

template <class T>
class Record {
 public:
  Record& text(std::string name, std::string T::*f, Need need, std::string desc = "") {
    Json s = {{"type", "string"}};
    return add(
        std::move(name), need, std::move(s), std::move(desc),
        [f](const Json& v, T& out, const std::string& at) -> Error {
          if (!v.is_string()) return detail::wrongType(at, v, "string");
          out.*f = v.get<std::string>();
          return Error();
        },
        [f](const T& in) { return Json(in.*f); });
  }

  Record& boolean(std::string name, bool T::*f, Need need, std::string desc = "") {
    Json s = {{"type", "boolean"}};
    return add(
        std::move(name), need, std::move(s), std::move(desc),
        [f](const Json& v, T& out, const std::string& at) -> Error {
          if (!v.is_boolean()) return detail::wrongType(at, v, "boolean");
          out.*f = v.get<bool>();
          return Error();
        },
        [f](const T& in) { return Json(in.*f); });
  }

  template <std::integral I>
  requires(!std::same_as<I, bool>) Record& integer(std::string name, I T::*f, Need need,
                                                   std::string desc = "") {
    Json s = {{"type", "integer"}};
    return add(
        std::move(name), need, std::move(s), std::move(desc),
        [f](const Json& v, T& out, const std::string& at) -> Error {
          constexpr auto lo = static_cast<int64_t>(std::numeric_limits<I>::min());
          constexpr auto hi =
              static_cast<int64_t>(std::min<uint64_t>(std::numeric_limits<I>::max(), INT64_MAX));
          auto n = clampedInteger(v, lo, hi);
          if (!n) return detail::wrongType(at, v, "integer");
          out.*f = static_cast<I>(*n);
          return Error();
        },
        [f](const T& in) { return Json(static_cast<int64_t>(in.*f)); });
  }

  Record& texts(std::string name, std::vector<std::string> T::*f, Need need,
                std::string desc = "") {
    Json s = {{"type", {"array", "null"}}, {"items", {{"type", "string"}}}};
    return add(
        std::move(name), need, std::move(s), std::move(desc),
        [f](const Json& v, T& out, const std::string& at) -> Error {
          std::vector<std::string> items;
          if (!v.is_null()) {
            if (!v.is_array()) return detail::wrongType(at, v, "array");
            for (size_t i = 0; i < v.size(); ++i) {
              if (!v[i].is_string()) {
                return detail::wrongType(fmt::format("{}[{}]", at, i), v[i], "string");
              }
              items.push_back(v[i].get<std::string>());
            }
          }
          out.*f = std::move(items);
          return Error();
        },
        [f](const T& in) {
          Json a = Json::array();
          for (const auto& item : in.*f) a.push_back(item);
          return a;
        });
  }

  // A nested record that is always present. `r` must outlive this record (records are built once,
  // as function-local statics).
  template <class U>
  Record& record(std::string name, U T::*f, const Record<U>& r, std::string desc = "") {
    return add(
        std::move(name), Need::required, r.schema(), std::move(desc),
        [f, &r](const Json& v, T& out, const std::string& at) { return r.decodeAt(v, out.*f, at); },
        [f, &r](const T& in) { return r.encode(in.*f); });
  }

  // A nested record that may be absent.
  template <class U>
  Record& record(std::string name, std::optional<U> T::*f, const Record<U>& r,
                 std::string desc = "") {
    return add(
        std::move(name), Need::optional, r.schema(), std::move(desc),
        [f, &r](const Json& v, T& out, const std::string& at) {
          U u{};
          Error e = r.decodeAt(v, u, at);
          if (e.ok()) out.*f = std::move(u);
          return e;
        },
        [f, &r](const T& in) { return in.*f ? r.encode(*(in.*f)) : Json(); });
  }

  template <class U>
  Record& records(std::string name, std::vector<U> T::*f, const Record<U>& r, Need need,
                  std::string desc = "") {
    Json s = {{"type", {"array", "null"}}, {"items", r.schema()}};
    return add(
        std::move(name), need, std::move(s), std::move(desc),
        [f, &r](const Json& v, T& out, const std::string& at) -> Error {
          std::vector<U> items;
          if (!v.is_null()) {
            if (!v.is_array()) return detail::wrongType(at, v, "array");
            items.resize(v.size());
            for (size_t i = 0; i < v.size(); ++i) {
              if (Error e = r.decodeAt(v[i], items[i], fmt::format("{}[{}]", at, i)); !e.ok()) {
                return e;
              }
            }
          }
          out.*f = std::move(items);
          return Error();
        },
        [f, &r](const T& in) {
          Json a = Json::array();
          for (const auto& u : in.*f) a.push_back(r.encode(u));
          return a;
        });
  }

  // Takes over the members of a base record, in its order: their names appear at the top level
  // of this one.
  template <class B>
  requires std::derived_from<T, B> Record& embed(const Record<B>& base) {
    for (const auto& bf : base.fields_) {
      fields_.push_back(
          Field{bf.name, bf.need, bf.schema,
                [read = bf.read](const Json& v, T& out, const std::string& at) {
                  return read(v, static_cast<B&>(out), at);
                },
                [write = bf.write](const T& in) { return write(static_cast<const B&>(in)); }});
    }
    return *this;
  }

  Json schema() const {
    Json props = Json::object();
    Json required = Json::array();
    for (const auto& f : fields_) {
      props[f.name] = f.schema;
      if (f.need == Need::required) required.push_back(f.name);
    }
    return Json{{"type", "object"},
                {"properties", std::move(props)},
                {"required", std::move(required)},
                {"additionalProperties", false}};
  }

  // Checks `v` against the schema and fills `out`; on failure `out` may hold part of `v`.
  Error decode(const Json& v, T& out) const { return decodeAt(v, out, ""); }

  Json encode(const T& in) const {
    Json obj = Json::object();
    for (const auto& f : fields_) {
      Json v = f.write(in);
      if (f.need == Need::optional && emptyValue(v)) continue;
      obj[f.name] = std::move(v);
    }
    return obj;
  }

 private:
  template <class>
  friend class Record;

  struct Field {
    std::string name;
    Need need;
    Json schema;
    std::function<Error(const Json&, T&, const std::string& at)> read;
    std::function<Json(const T&)> write;
  };

  template <class Read, class Write>
  Record& add(std::string name, Need need, Json schema, std::string desc, Read read, Write write) {
    if (!desc.empty()) {
      // The description goes right after the type, where a reader of the schema looks for it.
      Json described = {{"type", schema["type"]}, {"description", std::move(desc)}};
      for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (it.key() != "type") described[it.key()] = it.value();
      }
      schema = std::move(described);
    }
    fields_.push_back(
        Field{std::move(name), need, std::move(schema), std::move(read), std::move(write)});
    return *this;
  }

  Error decodeAt(const Json& v, T& out, const std::string& at) const {
    if (!v.is_object()) {
      if (at.empty()) {
        return Error::other(fmt::format("has type {}, want object", jsonType(v)));
      }
      return detail::wrongType(at, v, "object");
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
      bool known = std::any_of(fields_.begin(), fields_.end(),
                               [&](const Field& f) { return f.name == it.key(); });
      if (!known) {
        return Error::other(fmt::format("unexpected property \"{}\"", detail::join(at, it.key())));
      }
    }
    for (const auto& f : fields_) {
      auto it = v.find(f.name);
      if (it == v.end()) {
        if (f.need == Need::required) {
          return Error::other(
              fmt::format("missing required property \"{}\"", detail::join(at, f.name)));
        }
        continue;
      }
      if (Error e = f.read(*it, out, detail::join(at, f.name)); !e.ok()) return e;
    }
    return Error();
  }

  std::vector<Field> fields_;
};

}  // namespace quillo::mcp
