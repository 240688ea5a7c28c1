#include "sitepack/pack_reader.h"

#include <brotli/decode.h>

#include <memory>

#include "base/encoding.h"
#include "sitepack/sha256.h"

namespace quillo::sitepack {

namespace {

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

Result<std::vector<Entry>> ReadPack(std::string_view b, const EntryFn& onEntry,
                                    const ReadOptions& opts) {
  const uint64_t size = b.size();
  if (size < 4 + 4 + 12) return fail(bad("too short"));
  if (b.substr(0, 4) != "QPA1") return fail(bad("it does not begin with \"QPA1\""));
  if (b.substr(size - 4) != "QPAK") return fail(bad("it does not end with \"QPAK\""));
  const uint64_t indexPos = getLE(b, size - 12, 8);
  if (indexPos < 4 || indexPos > size - 16) return fail(bad("the index position is out of range"));
  const uint64_t count = getLE(b, indexPos, 4);
  if ((size - 12 - indexPos - 4) != count * kIndexRecordBytes) {
    return fail(bad("the index size does not match its entry count"));
  }

  std::vector<Entry> out;
  out.reserve(static_cast<size_t>(count));
  uint64_t pos = 4;
  Sha256 h;
  for (uint64_t k = 0; k < count; ++k) {
    if (indexPos - pos < static_cast<uint64_t>(kEntryHeaderBytes)) {
      return fail(bad(entryName(k) + " runs into the index"));
    }
    std::string_view hdr = b.substr(pos, kEntryHeaderBytes);
    Entry e;
    e.SHA256 = base::hexLower(hdr.substr(0, 32));
    e.Enc = static_cast<uint8_t>(hdr[32]);
    if (e.Enc != kEncRaw && e.Enc != kEncBrotli) {
      return fail(bad(entryName(k) + " has the unknown encoding " + std::to_string(e.Enc)));
    }
    if (hdr[33] != 0 || hdr[34] != 0 || hdr[35] != 0) {
      return fail(bad(entryName(k) + " has non-zero padding"));
    }
    e.RawLen = getLE(hdr, 36, 8);
    e.StoredLen = getLE(hdr, 44, 8);
    e.Offset = pos + kEntryHeaderBytes;
    if (e.StoredLen > indexPos - e.Offset) return fail(bad(entryName(k) + " runs into the index"));
    if (e.RawLen > opts.maxRawLen) return fail(bad(entryName(k) + " is too large"));
    if (e.Enc == kEncRaw && e.StoredLen != e.RawLen) {
      return fail(bad(entryName(k) + " is raw but its stored and raw lengths differ"));
    }

    std::string_view rec = b.substr(indexPos + 4 + k * kIndexRecordBytes, kIndexRecordBytes);
    if (rec.substr(0, 32) != hdr.substr(0, 32) || static_cast<uint8_t>(rec[32]) != e.Enc ||
        getLE(rec, 33, 8) != e.Offset || getLE(rec, 41, 8) != e.StoredLen ||
        getLE(rec, 49, 8) != e.RawLen) {
      return fail(bad("index record " + std::to_string(k) + " does not match its entry"));
    }

    std::string_view stored = b.substr(e.Offset, e.StoredLen);
    std::string decoded;
    std::string_view raw = stored;
    if (e.Enc == kEncBrotli) {
      auto d = decodeBrotli(stored, e.RawLen, k);
      if (!d) return fail(d.error());
      decoded = std::move(*d);
      raw = decoded;
    }
    h.update(raw);
    if (h.hex() != e.SHA256) return fail(bad(entryName(k) + " does not match its SHA-256"));
    if (onEntry) {
      if (Error err = onEntry(e, raw); !err.ok()) return fail(err);
    }
    pos = e.Offset + e.StoredLen;
    out.push_back(std::move(e));
  }
  if (pos != indexPos) return fail(bad("there are bytes between the last entry and the index"));
  return out;
}

}  // namespace quillo::sitepack
