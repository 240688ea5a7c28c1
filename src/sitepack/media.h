// Media types by file extension, and which of them are worth compressing in a pack.
// Both functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quillo::sitepack {

// The media type of a path by the lower-cased extension of its last component (from its last
// "." on); "application/octet-stream" when the extension is unknown or there is none.
std::string ContentTypeFor(std::string_view path);

// True for text types, "+json" and "+xml" types, SVG, XML, JSON, WebAssembly and JavaScript.
// Only the part before the first ";" counts; the comparison is case-sensitive.
bool Compressible(std::string_view mediaType);

}  // namespace quillo::sitepack
