/*
 * Sorts JSON values for the record code: by the type name used in messages, by their whole-number
 * value within a range, and by whether they count as empty. The functions keep no state.
 */
#include "mcp/record.h"

namespace quillo::mcp {

std::string jsonType(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "unknown";
  }
}

std::optional<int64_t> clampedInteger(const Json& v, int64_t lo, int64_t hi) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // Compared unsigned, as a value above INT64_MAX would turn negative in the cast; `hi` must
    // therefore not be negative. 18446744073709551615 with a `hi` of 2147483647 gives 2147483647.
    return u > static_cast<uint64_t>(hi) ? hi : std::max(lo, static_cast<int64_t>(u));
  }
  if (v.is_number_integer()) return std::clamp(v.get<int64_t>(), lo, hi);
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // Compared as doubles first, so that no cast sees a value outside the target's range.
    if (d >= static_cast<double>(hi)) return hi;
    // An INT64_MAX bound rounds up to 2^63 as a double, which is why equality already returns the
    // bound: casting 2^63 would overflow.
    if (d <= static_cast<double>(lo)) return lo;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

bool emptyValue(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return !v.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return v == 0;
    case Json::value_t::string:
      return v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
      return v.empty();
    // Objects land here, even {}, so a nested record that is present is kept while an absent one,
    // encoded as null, is left out.
    default:
      return false;
  }
}

}  // namespace quillo::mcp
