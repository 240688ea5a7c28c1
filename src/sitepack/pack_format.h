// The pack file format, shared by the writer (sitepack/pack_writer.h) and the reader
// (sitepack/pack_reader.h). The layout is described byte for byte in docs/pack-format.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillo::sitepack {

inline constexpr int64_t kMaxPackBytes = 134217728;  // 128 MiB
inline constexpr int kMaxPacks = 16;
inline constexpr int64_t kMinCompress = 256;      // content sizes compressed: 256 B ...
inline constexpr int64_t kMaxCompress = 8388608;  // ... to 8 MiB, inclusive
inline constexpr int kBrotliQuality = 6;
inline constexpr int kBrotliWindow = 22;
inline constexpr int64_t kEntryHeaderBytes = 52;
inline constexpr int64_t kIndexRecordBytes = 57;
// The magic, the entry count, the index position and the trailer.
inline constexpr int64_t kPackFrameBytes = 4 + 4 + 8 + 4;

enum : uint8_t { kEncRaw = 0, kEncBrotli = 1 };

// One content blob inside a pack, as the writer remembers it.
struct Entry {
  std::string SHA256;  // of the raw content, lower-case hex
  uint8_t Enc = kEncRaw;
  uint64_t Offset = 0;  // position of the stored bytes from the start of the pack file
  uint64_t StoredLen = 0;
  uint64_t RawLen = 0;
};

class PackFill;
struct File;

// A raw entry left out of the pack file, which holds a hole of its length there: the pack's
// readers take its bytes from the deployed file (sitepack/pack_source.h).
struct SourceSpan {
  uint64_t at = 0;   // where the content starts in the pack
  uint64_t len = 0;  // the content's recorded size
  const File* file = nullptr;
  uint64_t dev = 0, ino = 0;  // the file the builder opened
};

// One finished pack.
struct PackFile {
  std::string Path;
  int64_t Size = 0;
  std::string SHA256;  // of the whole file
  int Count = 0;       // entries
  // How much of it is written, for a pack handed over while it was still being filled
  // (sitepack/pack_fill.h); null when it was whole.
  std::shared_ptr<PackFill> Fill;
  // The raw entries whose content stays in the deployed files, in pack order; empty when the
  // file holds every byte.
  std::vector<SourceSpan> Sources;
};

// The size of a pack holding `entries` entries of `storedBytes` stored bytes in all.
inline int64_t packSize(int64_t entries, int64_t storedBytes) {
  return kPackFrameBytes + entries * (kEntryHeaderBytes + kIndexRecordBytes) + storedBytes;
}

}  // namespace quillo::sitepack
