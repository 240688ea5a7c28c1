/*
 * Checks a whole pack held in memory and returns its entries, or the fault met first. ReadPack
 * settles the frame from both ends, walks the entry headers against the index without touching
 * content, and then has its workers run checkEntry, which decodes where needed, hashes and calls
 * back. Later steps lean on earlier ones: the offsets and lengths the walk has accepted are used
 * to cut the buffer without another check.
 */
#include "sitepack/pack_reader.h"

#include <brotli/decode.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "base/encoding.h"
#include "sitepack/sha256.h"

namespace quillo::sitepack {

namespace {

// Puts `bytes` bytes (at most 8) together from the last down to the first, so 05 01 00 00 gives
// 261. The cast keeps bytes from 0x80 up from sign-extending. The range is not checked here;
// callers must have done so.
uint64_t getLE(std::string_view b, size_t pos, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[pos + i]);
  return v;
}

Error bad(const std::string& what) {
  return Error::other("malformed pack: " + what);
}

std::string entryName(size_t k) {
  return "entry " + std::to_string(k);
}

// Decodes one complete Brotli stream that must yield exactly `rawLen` bytes.
Result<std::string> decodeBrotli(std::string_view in, uint64_t rawLen, size_t k) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> st(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!st) return fail(Error::other("out of memory decoding a pack"));
  std::string out;
  // A claimed length gets at most 1 MiB up front, and the buffer grows only once decoding has
  // filled it. For 3 MiB it goes 1 MiB, 2 MiB + 1 byte, 3 MiB.
  out.resize(static_cast<size_t>(std::min<uint64_t>(rawLen, 1 << 20)));
  size_t availIn = in.size();
  const uint8_t* next = reinterpret_cast<const uint8_t*>(in.data());
  size_t have = 0;
  for (;;) {
    size_t availOut = out.size() - have;
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data()) + have;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(st.get(), &availIn, &next, &availOut, &dst, nullptr);
    have = out.size() - availOut;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // The buffer is full at rawLen and the decoder still has output. Growing is capped at
      // rawLen, so without this exit the loop would never end.
      if (have >= rawLen) return fail(bad(entryName(k) + " decodes to more than its raw length"));
      out.resize(static_cast<size_t>(std::min<uint64_t>(rawLen, out.size() * 2 + 1)));
      continue;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      return fail(bad(entryName(k) + " holds a truncated Brotli stream"));
    }
    return fail(bad(entryName(k) + " holds broken Brotli data (" +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st.get())) + ")"));
  }
  if (availIn != 0) return fail(bad(entryName(k) + " has bytes after its Brotli stream"));
  if (have != rawLen)
    return fail(bad(entryName(k) + " decodes to a length other than its raw length"));
  out.resize(have);
  return out;
}

}  // namespace

namespace {

// Decodes entry e of pack `b` and checks its SHA-256; then hands it to `onEntry`.
Error checkEntry(std::string_view b, const Entry& e, size_t k, const EntryFn& onEntry) {
  std::string_view stored = b.substr(e.Offset, e.StoredLen);
  std::string decoded;
  // `raw` points into the pack or into `decoded`, so for a compressed entry it is valid only until
  // this function returns.
  std::string_view raw = stored;
  if (e.Enc == kEncBrotli) {
    auto d = decodeBrotli(stored, e.RawLen, k);
    if (!d) return d.error();
    decoded = std::move(*d);
    raw = decoded;
  }
  Sha256 h;
  h.update(raw);
  if (h.hex() != e.SHA256) return bad(entryName(k) + " does not match its SHA-256");
  if (onEntry) return onEntry(e, raw);
  return {};
}

}  // namespace

Result<std::vector<Entry>> ReadPack(std::string_view b, const EntryFn& onEntry,
                                    const ReadOptions& opts) {
  const uint64_t size = b.size();
  // 20 bytes is a pack without entries. From here on size - 12 and size - 16 cannot wrap.
  if (size < 4 + 4 + 12) return fail(bad("too short"));
  if (b.substr(0, 4) != "QPA1") return fail(bad("it does not begin with \"QPA1\""));
  if (b.substr(size - 4) != "QPAK") return fail(bad("it does not end with \"QPAK\""));
  const uint64_t indexPos = getLE(b, size - 12, 8);
  if (indexPos < 4 || indexPos > size - 16) return fail(bad("the index position is out of range"));
  const uint64_t count = getLE(b, indexPos, 4);
  // Two entries need exactly 114 bytes here. This also bounds the count by the real size before
  // memory is reserved for it; a 4-byte count times 57 fits 64 bits.
  if ((size - 12 - indexPos - 4) != count * kIndexRecordBytes) {
    return fail(bad("the index size does not match its entry count"));
  }

  // First the layout of every entry, up to the first one that is malformed; then their content,
  // on several threads when asked. The error reported is the one a reading in entry order meets
  // first: the content of entry k is checked before the layout of entry k + 1.
  std::vector<Entry> out;
  out.reserve(static_cast<size_t>(count));
  Error layout;
  uint64_t pos = 4;
  for (uint64_t k = 0; k < count && layout.ok(); ++k) {
    // pos never passes indexPos, so the subtraction cannot wrap.
    if (indexPos - pos < static_cast<uint64_t>(kEntryHeaderBytes)) {
      layout = bad(entryName(k) + " runs into the index");
      break;
    }
    std::string_view hdr = b.substr(pos, kEntryHeaderBytes);
    Entry e;
    e.SHA256 = base::hexLower(hdr.substr(0, 32));
    e.Enc = static_cast<uint8_t>(hdr[32]);
    e.RawLen = getLE(hdr, 36, 8);
    e.StoredLen = getLE(hdr, 44, 8);
    e.Offset = pos + kEntryHeaderBytes;
    std::string_view rec = b.substr(indexPos + 4 + k * kIndexRecordBytes, kIndexRecordBytes);
    if (e.Enc != kEncRaw && e.Enc != kEncBrotli) {
      layout = bad(entryName(k) + " has the unknown encoding " + std::to_string(e.Enc));
    } else if (hdr[33] != 0 || hdr[34] != 0 || hdr[35] != 0) {
      layout = bad(entryName(k) + " has non-zero padding");
    } else if (e.StoredLen > indexPos - e.Offset) {
      // Compared with the room left, since Offset plus a huge StoredLen could wrap.
      layout = bad(entryName(k) + " runs into the index");
    } else if (e.RawLen > opts.maxRawLen) {
      layout = bad(entryName(k) + " is too large");
    } else if (e.Enc == kEncRaw && e.StoredLen != e.RawLen) {
      layout = bad(entryName(k) + " is raw but its stored and raw lengths differ");
    } else if (rec.substr(0, 32) != hdr.substr(0, 32) || static_cast<uint8_t>(rec[32]) != e.Enc ||
               getLE(rec, 33, 8) != e.Offset || getLE(rec, 41, 8) != e.StoredLen ||
               getLE(rec, 49, 8) != e.RawLen) {
      layout = bad("index record " + std::to_string(k) + " does not match its entry");
    } else {
      pos = e.Offset + e.StoredLen;
      out.push_back(std::move(e));
    }
  }
  if (layout.ok() && pos != indexPos) {
    layout = bad("there are bytes between the last entry and the index");
  }

  std::vector<Error> errs(out.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> failedAt{out.size()};  // no entry after a failed one needs checking
  auto work = [&] {
    // Entries are drawn in rising order and failedAt only ever holds a failing entry or the end,
    // so the lowest failing one is always checked, whatever the threads' timing.
    for (size_t k = next++; k < out.size() && k < failedAt; k = next++) {
      errs[k] = checkEntry(b, out[k], k, onEntry);
      if (!errs[k].ok()) {
        size_t at = failedAt;
        // A failed exchange reloads `at`, so failedAt only goes down: after 5 and 3 fail in either
        // order it is 3.
        while (k < at && !failedAt.compare_exchange_weak(at, k)) {
        }
      }
    }
  };
  size_t workers = std::min<size_t>(static_cast<size_t>(std::max(opts.workers, 1)), out.size());
  std::vector<std::thread> pool;
  // The calling thread takes a share too, so one worker starts no thread and keeps entry order.
  for (size_t i = 1; i < workers; ++i) pool.emplace_back(work);
  if (!out.empty()) work();
  for (auto& t : pool) t.join();
  for (const Error& e : errs) {
    if (!e.ok()) return fail(e);
  }
  if (!layout.ok()) return fail(layout);
  return out;
}

}  // namespace quillo::sitepack
