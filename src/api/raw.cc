/*
 * Parses embedded JSON text and reads enumeration members that may be names or numbers.
 */
#include "api/raw.h"

namespace quillo::api {

Result<base::Json> rawValue(std::string_view text) {
  if (text.empty()) return base::Json();
  return base::parseJSON(text);
}

void enumName(base::JsonReader& r, std::string_view name, std::string& out) {
  const base::Json* v = r.find(name);
  // An absent or null member leaves `out` as it was.
  if (v == nullptr || v->is_null()) return;
  if (v->is_number_integer()) {
    out = std::to_string(v->get<int64_t>());
    return;
  }
  r.text(name, out);
}

}  // namespace quillo::api
