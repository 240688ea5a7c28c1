// The store's reading of an uploaded pack. What it hands on must be what the index promised:
// every entry's raw bytes have the declared length and lie inside the pack's own bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sitepack/pack_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quillo::sitepack::ReadOptions opts;
  opts.maxRawLen = 1 << 20;  // what a decoded entry may grow to, kept small for the fuzzer
  auto entries = quillo::sitepack::ReadPack(
      bytes,
      [&](const quillo::sitepack::Entry& e, std::string_view raw) {
        if (raw.size() != e.RawLen || e.RawLen > opts.maxRawLen) std::abort();
        if (e.Offset > size || e.StoredLen > size - e.Offset) std::abort();
        return quillo::Error();
      },
      opts);
  (void)entries;
  return 0;
}
