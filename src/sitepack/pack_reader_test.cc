/*
 * Runs ReadPack over packs made by BuildPacks: one left whole, copies damaged in one chosen way
 * each, and copies damaged at random. samplePack returns the pack as a string, and the tests that
 * do damage work on a fresh copy of it each time. Where an earlier check would hide the one
 * wanted, the chosen damage also adjusts the fields that earlier check compares.
 */
#include "sitepack/pack_reader.h"

#include <cstring>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/files.h"
#include "sitepack/pack.h"
#include "sitepack/testutil_test.h"

namespace quillo::sitepack {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A real pack of a few entries, raw and compressed.
std::string samplePack() {
  testing::Scratch d;
  std::string tmp = testing::privateTmp(d);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "<li>entry " + std::to_string(i % 17) + "</li>\n";
  // The tests below count on this order: entry 0 is compressible text, entry 1 is raw with 13
  // bytes, and entry 3 is empty.
  std::vector<File> files = {FromBytes("a.html", text), FromBytes("b.png", "\x89PNG rawbytes"),
                             FromBytes("c.js", text + "var x = 1;"), FromBytes("empty.txt", "")};
  std::vector<std::string> missing;
  for (const File& f : files) missing.push_back(f.SHA256);
  auto packs = BuildPacks(files, missing, {.tmpDir = tmp});
  EXPECT_TRUE(packs.has_value());
  std::string bytes = base::readFile((*packs)[0].Path).value_or("");
  removePacks(*packs);
  return bytes;
}

// Overwrites n bytes in place, low byte first, and leaves the length alone, so fields elsewhere
// keep their places.
void setLE(std::string& b, size_t pos, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[pos + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST(PackReader, AcceptsAWrittenPackAndHandsOverEachRawContent) {
  std::string b = samplePack();
  std::vector<std::string> raws;
  auto entries = ReadPack(b, [&](const Entry& e, std::string_view raw) {
    EXPECT_EQ(base::sha256Hex(raw), e.SHA256);
    raws.emplace_back(raw);
    return Error();
  });
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].Enc, kEncBrotli);
  EXPECT_EQ((*entries)[1].Enc, kEncRaw);
  EXPECT_EQ(raws[1], "\x89PNG rawbytes");
  EXPECT_EQ(raws[3], "");

  // The callback's own error stops the reading and comes back as is.
  auto stopped = ReadPack(b, [](const Entry&, std::string_view) { return Error::other("full"); });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().text(), "full");
}

TEST(PackReader, RefusesEachKindOfDamageByName) {
  const std::string good = samplePack();
  // The index position, read from 12 bytes before the end. The damages use it to reach the index:
  // record k begins at at + 4 + 57 * k.
  const uint64_t at = [&] {
    uint64_t v = 0;
    std::memcpy(&v, good.data() + good.size() - 12, 8);
    return v;
  }();
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* want;
  } cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "too short"},
      {"magic", [](std::string& b) { b[0] = 'X'; }, "does not begin with"},
      {"trailer", [](std::string& b) { b[b.size() - 1] = 'X'; }, "does not end with"},
      {"index position past the end", [](std::string& b) { setLE(b, b.size() - 12, b.size(), 8); },
       "index position is out of range"},
      {"index position moved", [&](std::string& b) { setLE(b, b.size() - 12, at - 1, 8); },
       "index size does not match"},
      {"entry count", [&](std::string& b) { setLE(b, at, 5, 4); }, "index size does not match"},
      {"padding", [](std::string& b) { b[4 + 33] = 1; }, "non-zero padding"},
      {"encoding", [](std::string& b) { b[4 + 32] = 2; }, "unknown encoding 2"},
      {"stored length", [](std::string& b) { setLE(b, 4 + 44, 1u << 30, 8); },
       "runs into the index"},
      {"raw length of a compressed entry",
       [&](std::string& b) {
         // Header and index record must agree on the wrong length, or the comparison of the two
         // would refuse the pack before anything is decoded.
         uint64_t raw = 0;
         std::memcpy(&raw, b.data() + 4 + 36, 8);
         setLE(b, 4 + 36, raw + 1, 8);
         setLE(b, at + 4 + 49, raw + 1, 8);
       },
       "decodes to a length other than its raw length"},
      {"hash in the header", [](std::string& b) { b[4] ^= 1; }, "does not match its entry"},
      {"hash in both places",
       [&](std::string& b) {
         // The same bit is flipped in both copies of the hash, so they still match each other and
         // only hashing the content shows the fault.
         b[4] ^= 1;
         b[at + 4] ^= 1;
       },
       "does not match its SHA-256"},
      {"index offset", [&](std::string& b) { setLE(b, at + 4 + 57 + 33, 7, 8); },
       "index record 1 does not match"},
      {"compressed bytes", [](std::string& b) { b[4 + 52 + 3] ^= 0x55; }, "entry 0"},
      {"bytes before the index",
       [&](std::string& b) {
         // The stray byte moves the index by one and the position field follows, so the frame
         // checks still pass and only the end of the entry walk finds the gap.
         b.insert(at, "x");
         setLE(b, b.size() - 12, at + 1, 8);
       },
       "bytes between the last entry and the index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = good;
    c.damage(b);
    auto got = ReadPack(b);
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error().text(), StartsWith("malformed pack: "));
    EXPECT_THAT(got.error().text(), HasSubstr(c.want));
  }
}

TEST(PackReader, RandomDamageIsRefusedCleanly) {
  const std::string good = samplePack();
  // A fixed seed repeats the same damage on every run.
  std::mt19937 rng(20261231);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string b = good;
    switch (rng() % 4) {
      case 0:  // flip bits
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k)
          // NOLINTNEXTLINE(bugprone-narrowing-conversions): a flipped bit may set the sign
          b[rng() % b.size()] ^= static_cast<char>(1 << (rng() % 8));
        break;
      case 1:  // cut the end off
        // The remainder is below the size, so at least one byte goes; it may be all of them.
        b.resize(rng() % b.size());
        break;
      case 2:  // set a byte
        b[rng() % b.size()] = static_cast<char>(rng());
        break;
      default:  // insert bytes
        b.insert(rng() % b.size(), std::string(1 + rng() % 8, static_cast<char>(rng())));
        break;
    }
    // Flipping one bit twice, or writing the value a byte already had, changes nothing.
    if (b == good) continue;
    auto got = ReadPack(b);
    // Any change of bytes is caught: every byte is covered by the layout checks or a hash.
    ASSERT_FALSE(got.has_value()) << "round " << round;
    EXPECT_THAT(got.error().text(), StartsWith("malformed pack: "));
    // Checked on several threads, the pack is refused with the same words.
    auto parallel = ReadPack(b, {}, {.workers = 3});
    ASSERT_FALSE(parallel.has_value()) << "round " << round;
    EXPECT_EQ(parallel.error().text(), got.error().text()) << "round " << round;
    ++refused;
  }
  // Guards against a loop that passes by skipping: at most 99 of the 3000 rounds may leave the
  // pack unchanged.
  EXPECT_GT(refused, 2900);
}

}  // namespace
}  // namespace quillo::sitepack
