// Members whose value is JSON text already (the serving settings): kept as text when read, sent
// as the JSON value itself (not as a string) when written.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace quillo::api {

// The JSON value that `text` holds; fails with the reader's message when it is not valid JSON.
// Empty text gives null.
Result<base::Json> rawValue(std::string_view text);

// Reads the member `name` of `r` as an enumeration value name. The service sends names; a
// number (which the proto3 JSON mapping also allows) is kept as its decimal text.
void enumName(base::JsonReader& r, std::string_view name, std::string& out);

}  // namespace quillo::api
