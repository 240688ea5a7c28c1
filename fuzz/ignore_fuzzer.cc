// The ignore rules: the text before the first NUL byte is a .quilloignore, each line after it a
// path to test against the rules, as a file and as a folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sitepack/ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view text = in.substr(0, nul);
  std::string_view paths = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  auto rules = quillo::sitepack::parseIgnore(text);
  while (!paths.empty()) {
    size_t end = paths.find('\n');
    std::string_view path = paths.substr(0, end);
    for (bool folder : {false, true}) {
      if (quillo::sitepack::ignored(path, folder, rules)) {
        (void)quillo::sitepack::reason(path, folder, rules);
      }
    }
    if (end == std::string_view::npos) break;
    paths.remove_prefix(end + 1);
  }
  return 0;
}
