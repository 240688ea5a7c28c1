// The unpacking of a downloaded deploy archive: whatever the bytes, nothing is written outside
// the target folder and the unpacked size stays within the limits given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/extract_zip.h"

namespace fs = std::filesystem;

namespace {

// One scratch folder for the whole run, removed at exit: the archive beside the target folder,
// whose neighbour "outside" must stay empty.
const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "quillo-fuzz-zip-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return fs::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path zip = scratch() / "deploy.zip", target = scratch() / "site/inner",
                 outside = scratch() / "site";
  {
    std::ofstream out(zip, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  quillo::cli::ZipLimits limits;
  limits.maxEntries = 64;
  limits.maxBytes = 1 << 20;
  (void)quillo::cli::extractZip(zip, target, limits);
  // Only the target folder may have been written to.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(outside, ec)) {
    if (e.path() != target) std::abort();
  }
  uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(target, ec)) {
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  }
  if (total > static_cast<uintmax_t>(limits.maxBytes)) std::abort();
  fs::remove_all(outside, ec);
  return 0;
}
