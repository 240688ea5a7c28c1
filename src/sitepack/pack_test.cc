/*
 * Builds packs from scratch files and compares them with what the format demands. referencePack is
 * a second, plain writer of the format working from literal numbers; the builder's files are held
 * against its output byte for byte. The Packs fixture supplies the content folder, the builder's
 * temporary folder and file records whose hash and size are taken when the file is written, so a
 * test can change the file afterwards and be left with a stale record. Other tests probe the size
 * limits, the worker counts, compression begun ahead, and failures, after which the temporary
 * folder must be empty.
 */
#include "sitepack/pack.h"

#include <brotli/encode.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/files.h"
#include "sitepack/media.h"
#include "sitepack/pack_reader.h"
#include "sitepack/testutil_test.h"

namespace quillo::sitepack {
namespace {

using ::testing::IsEmpty;
using testing::Scratch;

std::string slurp(const std::string& path) {
  return base::readFile(path).value_or("");
}

// Text that Brotli shortens well.
std::string prose(size_t n, unsigned seed = 1) {
  // Ten words, as the rng() % 10 below expects. The final cut to n may fall inside a word.
  static const char* words[] = {"static ",  "site ",   "deploy ", "<div class=\"card\">",
                                "</div>\n", "quillo ", "pack ",   "index ",
                                "{\"k\": ", "42}, "};
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < n) out += words[rng() % 10];
  out.resize(n);
  return out;
}

// Bytes that Brotli cannot shorten.
std::string noise(size_t n, unsigned seed = 7) {
  // The same seed gives the same start whatever n is: noise(999, 9) is noise(1000, 9) less its
  // last byte.
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    // The last step copies only what is left: for 300 bytes, 4 at position 296.
    std::memcpy(out.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return out;
}

void le(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The pack format written out plainly, one entry after the other, straight from the layout
// table, as the reference the builder must match byte for byte.
std::string referencePack(const std::vector<const File*>& entries) {
  struct Rec {
    std::string bin;
    uint8_t enc;
    uint64_t off, stored, raw;
  };
  std::string out = "QPA1";
  std::vector<Rec> recs;
  for (const File* f : entries) {
    std::string raw = f->abs.empty() ? f->data : slurp(f->abs);
    std::string stored = raw;
    uint8_t enc = 0;
    // The limits, the quality and the window are written as numbers, not taken from pack_format.h,
    // so that a changed constant there fails the comparison.
    if (Compressible(ContentTypeFor(f->Path)) && raw.size() >= 256 && raw.size() <= 8388608) {
      // n goes in as the room in c and comes out as the compressed length.
      size_t n = BrotliEncoderMaxCompressedSize(raw.size());
      std::string c(n, '\0');
      EXPECT_TRUE(BrotliEncoderCompress(6, 22, BROTLI_MODE_GENERIC, raw.size(),
                                        reinterpret_cast<const uint8_t*>(raw.data()), &n,
                                        reinterpret_cast<uint8_t*>(c.data())));
      c.resize(n);
      // Only a strictly shorter result is kept; at equal length the entry stays raw.
      if (c.size() < raw.size()) {
        stored = c;
        enc = 1;
      }
    }
    std::string bin;
    for (size_t i = 0; i < 64; i += 2) {
      bin += static_cast<char>(std::stoi(f->SHA256.substr(i, 2), nullptr, 16));
    }
    out += bin;
    out += static_cast<char>(enc);
    out.append(3, '\0');
    le(out, raw.size(), 8);
    le(out, stored.size(), 8);
    // out ends right behind the header here, so its size is the offset of the stored bytes: 4 + 52
    // = 56 for the first entry.
    recs.push_back({bin, enc, out.size(), stored.size(), raw.size()});
    out += stored;
  }
  uint64_t at = out.size();
  le(out, recs.size(), 4);
  // 32 + 1 + 3 * 8 = 57 bytes a record. Here the stored length precedes the raw one, the reverse
  // of the header.
  for (const Rec& r : recs) {
    out += r.bin;
    out += static_cast<char>(r.enc);
    le(out, r.off, 8);
    le(out, r.stored, 8);
    le(out, r.raw, 8);
  }
  le(out, at, 8);
  out += "QPAK";
  return out;
}

// Each test gets its own scratch folder. Contents go under site/, apart from tmp, so leftovers()
// does not count them among what a build left behind.
class Packs : public ::testing::Test {
 protected:
  void SetUp() override { tmp_ = testing::privateTmp(dir_); }
  BuildOptions opts(int workers = 0) const { return {.tmpDir = tmp_, .workers = workers}; }

  // A file on disk in the scratch folder, hashed.
  File disk(const std::string& rel, const std::string& content) {
    dir_.write("site/" + rel, content);
    // With a path in abs the content is read from disk at packing time, while FromBytes records
    // carry their bytes. Hash and size come from `content`, not from the file.
    File f;
    f.Path = rel;
    f.abs = dir_.at("site/" + rel);
    f.SHA256 = base::sha256Hex(content);
    f.Size = static_cast<int64_t>(content.size());
    return f;
  }
  std::vector<std::string> leftovers() const { return dir_.list("tmp"); }

  Scratch dir_;
  std::string tmp_;
};

TEST_F(Packs, EntriesInMissingOrderEachOnceWithTheIndexBehind) {
  std::vector<File> files = {
      disk("b.png", noise(300)),
      disk("a.html", prose(1000)),
      disk("notes.md", prose(2000, 2)),
      disk("blob", prose(3000, 3)),
      disk("empty.txt", ""),
      disk("copy/a.html", prose(1000)),  // the same content as a.html
      FromBytes("mem.css", prose(5000, 4)),
  };
  // Eight requests for six contents: copy/a.html has the hash of a.html, which is also asked for
  // again at the end. Each content is packed at its first mention.
  std::vector<std::string> missing = {files[0].SHA256, files[1].SHA256, files[5].SHA256,
                                      files[2].SHA256, files[3].SHA256, files[4].SHA256,
                                      files[6].SHA256, files[1].SHA256};
  auto packs = BuildPacks(files, missing, opts());
  ASSERT_TRUE(packs.has_value()) << packs.error().text();
  ASSERT_EQ(packs->size(), 1u);
  const PackFile& p = (*packs)[0];
  std::string bytes = slurp(p.Path);
  EXPECT_EQ(p.Count, 6);
  EXPECT_EQ(p.Size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(p.SHA256, base::sha256Hex(bytes));
  EXPECT_EQ(bytes,
            referencePack({&files[0], &files[1], &files[2], &files[3], &files[4], &files[6]}));

  auto entries = ReadPack(bytes);
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  ASSERT_EQ(entries->size(), 6u);
  const int wantEnc[] = {0, 1, 0, 0, 0, 1};  // png, html, md, no extension, empty, css
  const File* wantFile[] = {&files[0], &files[1], &files[2], &files[3], &files[4], &files[6]};
  // pos follows the entries through the file: the first header begins at 4, behind the magic, and
  // each further one where the stored bytes before it end.
  uint64_t pos = 4;
  for (size_t k = 0; k < 6; ++k) {
    const Entry& e = (*entries)[k];
    EXPECT_EQ(e.SHA256, wantFile[k]->SHA256) << k;
    EXPECT_EQ(e.Enc, wantEnc[k]) << k;
    EXPECT_EQ(e.RawLen, static_cast<uint64_t>(wantFile[k]->Size)) << k;
    EXPECT_EQ(e.Offset, pos + 52) << k;
    if (e.Enc == 0) {
      EXPECT_EQ(e.StoredLen, e.RawLen) << k;
    } else {
      EXPECT_LT(e.StoredLen, e.RawLen) << k;
    }
    pos = e.Offset + e.StoredLen;
  }
  EXPECT_EQ((*entries)[4].StoredLen, 0u);  // the empty file

  // Read back from the end: index position and "QPAK", then count × 57 + 16 to the end.
  ASSERT_EQ(bytes.substr(bytes.size() - 4), "QPAK");
  uint64_t at = 0;
  std::memcpy(&at, bytes.data() + bytes.size() - 12, 8);
  EXPECT_EQ(at, pos);
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + at, 4);
  // The 16 are the count (4), the index position (8) and the trailer (4); with six entries the
  // tail is 358 bytes.
  EXPECT_EQ(count * 57 + 16, bytes.size() - at);
  // The entry header holds raw then stored length; the index record offset, stored, raw.
  std::string hdr = bytes.substr(4 + 52 + 300, 52);  // the html entry
  // This header starts at 356: the magic, the first header and that entry's 300 raw bytes come
  // before it.
  uint64_t raw = 0, stored = 0;
  std::memcpy(&raw, hdr.data() + 36, 8);
  std::memcpy(&stored, hdr.data() + 44, 8);
  EXPECT_EQ(raw, 1000u);
  EXPECT_EQ(stored, (*entries)[1].StoredLen);
  std::string rec = bytes.substr(at + 4 + 57, 57);
  uint64_t off = 0, st2 = 0, raw2 = 0;
  std::memcpy(&off, rec.data() + 33, 8);
  std::memcpy(&st2, rec.data() + 41, 8);
  std::memcpy(&raw2, rec.data() + 49, 8);
  EXPECT_EQ(off, (*entries)[1].Offset);
  EXPECT_EQ(st2, stored);
  EXPECT_EQ(raw2, 1000u);

  removePacks(*packs);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Packs, CompressionOnlyForCompressibleTypesInRangeAndWhenShorter) {
  // The sizes 255/256 and 8388608/8388609 stand on both sides of the range's ends, STYLE.CSS shows
  // that the case of the extension does not matter, and the .md, .jpg and unknown types stay raw
  // although their text would shrink.
  struct Case {
    std::string path;
    std::string content;
    int enc;
  } cases[] = {
      {"a255.html", prose(255), 0},           {"a256.html", prose(256), 1},
      {"exact.json", prose(8388608, 5), 1},   {"over.json", prose(8388609, 6), 0},
      {"STYLE.CSS", prose(4000, 7), 1},       {"readme.md", prose(4000, 8), 0},
      {"data.unknownext", prose(4000, 9), 0}, {"photo.jpg", prose(4000, 10), 0},
      {"random.txt", noise(4000), 0},  // Brotli cannot shorten it
  };
  std::vector<File> files;
  std::vector<std::string> missing;
  for (const Case& c : cases) {
    files.push_back(disk(c.path, c.content));
    missing.push_back(files.back().SHA256);
  }
  auto packs = BuildPacks(files, missing, opts());
  ASSERT_TRUE(packs.has_value()) << packs.error().text();
  ASSERT_EQ(packs->size(), 1u);
  std::vector<std::string> raws;
  auto entries = ReadPack(slurp((*packs)[0].Path), [&](const Entry&, std::string_view raw) {
    raws.emplace_back(raw);
    return Error();
  });
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  ASSERT_EQ(entries->size(), std::size(cases));
  for (size_t k = 0; k < entries->size(); ++k) {
    SCOPED_TRACE(cases[k].path);
    EXPECT_EQ((*entries)[k].Enc, cases[k].enc);
    EXPECT_EQ(raws[k], cases[k].content);
    if (cases[k].enc == 0) {
      EXPECT_EQ((*entries)[k].StoredLen, cases[k].content.size());
    }
  }
  removePacks(*packs);
}

TEST_F(Packs, ParallelBuildWritesTheBytesOfTheSequentialOne) {
  std::vector<File> files;
  std::vector<std::string> missing;
  std::mt19937 rng(11);
  const char* exts[] = {".html", ".js", ".png", ".svg", ".json", ".bin", ".txt"};
  for (int i = 0; i < 400; ++i) {
    // About a third of the sizes lie below 300, around the lower limit of compression; a fifth of
    // the rest reach up to 600000 and the others stay below 20000.
    size_t size =
        (rng() % 3 == 0) ? rng() % 300 : (rng() % 5 == 0 ? rng() % 600000 : rng() % 20000);
    std::string ext = exts[rng() % 7];
    std::string content = ext == ".png" || ext == ".bin" ? noise(size, static_cast<unsigned>(i))
                                                         : prose(size, static_cast<unsigned>(i));
    files.push_back(disk("f" + std::to_string(i) + ext, content));
    if (i % 9 != 0) missing.push_back(files.back().SHA256);
    if (i % 150 == 75) {  // big entries, which workers start ahead of their turn
      files.push_back(disk("big" + std::to_string(i) + ".js", prose(1500000 + 1000 * i, i)));
      missing.push_back(files.back().SHA256);
    }
  }
  std::vector<std::vector<std::string>> runs;
  for (int workers : {1, 3, 16}) {
    auto packs = BuildPacks(files, missing, opts(workers));
    ASSERT_TRUE(packs.has_value()) << packs.error().text();
    ASSERT_EQ(packs->size(), 1u);
    runs.push_back({slurp((*packs)[0].Path)});
    removePacks(*packs);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
  std::vector<const File*> order;
  // `missing` was filled in file order, so this walk gives the pack's order. It counts on no two
  // files sharing their content, as the builder would pack that once.
  for (const File& f : files) {
    if (std::find(missing.begin(), missing.end(), f.SHA256) != missing.end()) order.push_back(&f);
  }
  // Compared with == so that a mismatch does not print whole packs.
  EXPECT_TRUE(runs[0][0] == referencePack(order));
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Packs, CompressionBegunAheadGivesThePacksOfABuildWithoutIt) {
  std::vector<File> files;
  for (int i = 0; i < 60; ++i) {
    std::string name = "f" + std::to_string(i) + (i % 4 == 0 ? ".png" : ".html");
    // Big files come in both kinds: 0, 20 and 40 are .png, 10, 30 and 50 are .html.
    size_t size = i % 10 == 0 ? 1200000 + 5000 * static_cast<size_t>(i) : 4000;
    files.push_back(disk(name, i % 4 == 0 ? noise(size, static_cast<unsigned>(i))
                                          : prose(size, static_cast<unsigned>(i))));
  }
  files.push_back(disk("copy.html", prose(4000, 1)));  // the content of f1.html again
  std::vector<std::string> all, someReversed, rawOnly;
  for (const File& f : files) all.push_back(f.SHA256);
  for (size_t i = files.size(); i-- > 0;) {
    if (i % 3 != 0) someReversed.push_back(files[i].SHA256);
  }
  for (size_t i = 0; i < files.size(); i += 4) rawOnly.push_back(files[i].SHA256);
  std::vector<File> sameContent = files;  // other records: nothing done ahead is theirs
  struct Case {
    const char* name;
    const std::vector<std::string>& missing;
    const std::vector<File>& packed;
  } cases[] = {
      {"every content", all, files},
      {"some, in another order", someReversed, files},
      {"no compressed entry", rawOnly, files},
      {"records other than those compressed ahead", someReversed, sameContent},
  };
  for (const Case& c : cases) {
    for (int workers : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(workers));
      auto plain = BuildPacks(c.packed, c.missing, opts(workers));
      ASSERT_TRUE(plain.has_value()) << plain.error().text();
      // Work ahead is always started on `files`, also in the case that packs the copied records.
      auto ahead = CompressAhead(files, workers);
      ASSERT_NE(ahead, nullptr);
      // With four workers the work ahead gets a head start; with one the build follows at once.
      // The build can so meet it in different states of progress.
      if (workers == 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      BuildOptions o = opts(workers);
      // o.ahead is a plain pointer; `ahead` keeps the object alive until this round's packs are
      // compared.
      o.ahead = ahead.get();
      auto got = BuildPacks(c.packed, c.missing, o);
      ASSERT_TRUE(got.has_value()) << got.error().text();
      ASSERT_EQ(got->size(), plain->size());
      for (size_t k = 0; k < got->size(); ++k) {
        EXPECT_EQ((*got)[k].SHA256, (*plain)[k].SHA256) << k;
      }
      removePacks(*plain);
      removePacks(*got);
    }
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A file of `size` zero bytes that takes no room on disk.
File sparse(Scratch& d, const std::string& rel, int64_t size, bool hashIt) {
  File f;
  f.Path = rel;
  f.abs = d.at(rel);
  int fd = ::open(f.abs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  // Growing an empty file this way leaves a hole that reads as zeros.
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  f.Size = size;
  // Hashing builds the whole content in memory; a caller that sets the hash itself passes false.
  if (hashIt) {
    std::string zeros(static_cast<size_t>(size), '\0');
    f.SHA256 = base::sha256Hex(zeros);
  }
  return f;
}

TEST_F(Packs, APackEndsAtExactly128MiBAndOneByteMoreStartsTheNext) {
  // Two raw entries: 4 + (52 + a) + (52 + b) + 4 + 2 × 57 + 8 + 4 = a + b + 238 bytes.
  File big = sparse(dir_, "big.bin", 134217728 - 238 - 100, true);
  // big.bin has 134217390 bytes: with 238 of framing, a tail of 100 gives 134217728 exactly and a
  // tail of 101 one byte more.
  for (int64_t small : {100, 101}) {
    SCOPED_TRACE(small);
    File tail = disk("tail" + std::to_string(small) + ".png", noise(static_cast<size_t>(small)));
    auto packs = BuildPacks({big, tail}, {big.SHA256, tail.SHA256}, opts());
    ASSERT_TRUE(packs.has_value()) << packs.error().text();
    if (small == 100) {
      ASSERT_EQ(packs->size(), 1u);
      EXPECT_EQ((*packs)[0].Size, 134217728);
      EXPECT_EQ((*packs)[0].Count, 2);
      auto entries = ReadPack(slurp((*packs)[0].Path));
      EXPECT_TRUE(entries.has_value()) << entries.error().text();
    } else {
      ASSERT_EQ(packs->size(), 2u);
      EXPECT_EQ((*packs)[0].Count, 1);
      EXPECT_EQ((*packs)[1].Count, 1);
      EXPECT_EQ((*packs)[1].Size, 4 + 52 + 101 + 4 + 57 + 12);
    }
    removePacks(*packs);
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Packs, AContentLargerThanTheLimitGetsAPackOfItsOwn) {
  File big = sparse(dir_, "huge.bin", 134217728 + 5, true);
  File a = disk("a.png", noise(10));
  auto packs = BuildPacks({a, big}, {a.SHA256, big.SHA256, a.SHA256}, opts());
  ASSERT_TRUE(packs.has_value()) << packs.error().text();
  ASSERT_EQ(packs->size(), 2u);
  EXPECT_EQ((*packs)[1].Count, 1);
  EXPECT_EQ((*packs)[1].Size, 4 + 52 + 134217733 + 4 + 57 + 12);
  removePacks(*packs);
}

TEST_F(Packs, TheSeventeenthPackIsRefusedAndNothingStaysOnDisk) {
  // No two of these fit in one pack. The content is never hashed while packing, so one sparse
  // file can stand behind 17 different hashes.
  File base = sparse(dir_, "part.bin", 67108800, false);
  // Two contents are 134217600 bytes, 128 below the limit, but the 238 bytes of framing take them
  // over it. Each file therefore needs a pack alone, and the seventeenth asks for one too many.
  std::vector<File> files;
  std::vector<std::string> missing;
  for (int i = 0; i < 17; ++i) {
    File f = base;
    f.Path = "part" + std::to_string(i) + ".bin";
    // The hashes of the texts 0 to 16 only have to differ, so that no request is dropped as a
    // repeat.
    f.SHA256 = base::sha256Hex(std::to_string(i));
    files.push_back(f);
    missing.push_back(f.SHA256);
  }
  auto packs = BuildPacks(files, missing, opts());
  ASSERT_FALSE(packs.has_value());
  EXPECT_EQ(packs.error().text(), "deploy needs more than 16 packs (it is over the 1 GB limit)");
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Packs, BigRawEntriesCopiedAsideKeepTheBytesAndTheFirstFailure) {
  // More big raw entries than may wait held open, over several packs, among compressed ones.
  std::vector<File> files;
  std::vector<std::string> missing;
  for (int i = 0; i < 300; ++i) {
    files.push_back(disk("img" + std::to_string(i) + ".png",
                         noise(65536 + 97 * static_cast<size_t>(i), static_cast<unsigned>(i))));
    files.push_back(disk("p" + std::to_string(i) + ".html", prose(3000, static_cast<unsigned>(i))));
  }
  for (const File& f : files) missing.push_back(f.SHA256);
  BuildOptions small = opts(3);
  small.maxPackBytes = 4 << 20;
  auto packs = BuildPacks(files, missing, small);
  ASSERT_TRUE(packs.has_value()) << packs.error().text();
  // The images alone are 24011250 bytes, more than five packs of 4 MiB hold (20971520); with the
  // pages they still fit in six (25165824).
  ASSERT_EQ(packs->size(), 6u);
  // `next` runs on across packs, so the entries must keep the request order over each pack
  // boundary.
  size_t next = 0;
  for (const PackFile& p : *packs) {
    std::vector<const File*> in;
    for (int k = 0; k < p.Count; ++k) in.push_back(&files[next++]);
    EXPECT_TRUE(slurp(p.Path) == referencePack(in)) << p.Path;
  }
  EXPECT_EQ(next, files.size());
  removePacks(*packs);

  // The copies end in any order; the failure reported is the one met first in entry order.
  auto img = [&](int k) { return 2 * static_cast<size_t>(k); };
  // img(k) is 2k because a page follows each image. In entry order image 50 comes before image
  // 200, whichever of them is shrunk or gone.
  struct Case {
    const char* name;
    int shrunk, gone;  // images, -1 for none
    std::string want;
  } cases[] = {
      {"a big raw entry shrinks", 50, -1, "a file changed while packing"},
      {"before a later file is gone", 50, 200, "a file changed while packing"},
      {"after an earlier file is gone", 200, 50,
       "open " + files[img(50)].abs + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shrunk = c.shrunk >= 0 ? files[img(c.shrunk)].abs : "";
    std::string gone = c.gone >= 0 ? files[img(c.gone)].abs : "";
    std::string kept = shrunk.empty() ? "" : slurp(shrunk);
    // 70000 is shorter than both images used: image 50 has 70386 bytes and image 200 has 84936.
    if (!shrunk.empty()) dir_.write("site/" + files[img(c.shrunk)].Path, kept.substr(0, 70000));
    if (!gone.empty()) std::filesystem::rename(gone, gone + ".away");
    auto got = BuildPacks(files, missing, small);
    // Both files are put back before the assertions, since a failed ASSERT leaves the test and the
    // next case needs them whole.
    if (!gone.empty()) std::filesystem::rename(gone + ".away", gone);
    if (!shrunk.empty()) dir_.write("site/" + files[img(c.shrunk)].Path, kept);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
    EXPECT_THAT(leftovers(), IsEmpty());
  }
}

TEST_F(Packs, FailuresLeaveNoPackFiles) {
  File a = disk("a.png", noise(1000));
  File b = disk("b.html", prose(5000));
  File c = disk("c.png", noise(1000, 9));

  auto unknown = BuildPacks({a, b}, {a.SHA256, b.SHA256, std::string(64, 'f')}, opts());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(),
            "server asked for unknown hash \"" + std::string(64, 'f') + "\"");

  // The records say one size, the files now hold another.
  File grown = b;
  // The record keeps the hash and size of the 5000 bytes. The error for a compressed entry names
  // the file; the one for a raw entry further down does not.
  dir_.write("site/b.html", prose(6000));
  auto compressed = BuildPacks({a, grown}, {a.SHA256, grown.SHA256}, opts());
  ASSERT_FALSE(compressed.has_value());
  EXPECT_EQ(compressed.error().text(), "b.html changed while packing");

  dir_.write("site/c.png", noise(999, 9));
  auto raw = BuildPacks({a, c}, {a.SHA256, c.SHA256}, opts());
  ASSERT_FALSE(raw.has_value());
  EXPECT_EQ(raw.error().text(), "a file changed while packing");

  File gone = a;
  gone.abs = dir_.at("site/none.png");
  // c.png still differs from its record, but only the lost file is asked for, so the error is the
  // failed open.
  auto missing = BuildPacks({c, gone}, {gone.SHA256}, opts());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "open " + gone.abs + ": No such file or directory");

  EXPECT_THAT(leftovers(), IsEmpty());

  // Nothing asked for is a success with no packs, not an error.
  auto none = BuildPacks({a}, {}, opts());
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, IsEmpty());
}

}  // namespace
}  // namespace quillo::sitepack
