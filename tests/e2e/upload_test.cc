// The pack upload against the emulator's object store: the packaging library builds packs and
// sends them to pre-signed addresses handed out through the control surface; the store checks
// every pack and keeps the content by hash.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/files.h"
#include "net/http.h"
#include "sitepack/pack.h"
#include "sitepack/upload.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = dir_.path() + "/tmp";
    std::filesystem::create_directories(tmp_);
  }

  std::vector<std::string> presign(const std::string& deploy, int count, int64_t ttl = 3600) {
    json j = emu_.control("POST", "/_control/objects/presign",
                          {{"deployId", deploy}, {"count", count}, {"ttl", ttl}});
    return j.value("urls", std::vector<std::string>{});
  }

  // `n` more files of incompressible content of about 1 KB each, and their hashes.
  void makeFiles(int n) {
    for (int i = static_cast<int>(files_.size()), end = i + n; i < end; ++i) {
      files_.push_back(
          sitepack::FromBytes("img/" + std::to_string(i) + ".png",
                              noise(1000 + static_cast<size_t>(i), static_cast<unsigned>(i))));
      missing_.push_back(files_.back().SHA256);
    }
  }

  // Pack files go into tmp_.
  sitepack::BuildOptions opts() const { return {.tmpDir = tmp_}; }
  // Packs of at most two of those files each.
  sitepack::BuildOptions smallPacks() const { return {.tmpDir = tmp_, .maxPackBytes = 2300}; }

  std::vector<json> puts() {
    std::vector<json> out;
    for (const json& r : emu_.requests()) {
      if (r.value("method", "") == "PUT") out.push_back(r);
    }
    return out;
  }

  bool held(const std::string& sha) const {
    return std::filesystem::exists(emu_.dataDir() + "/blobs/" + sha.substr(0, 2) + "/" + sha);
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_))
      out.push_back(e.path().string());
    return out;
  }

  // A file whose content is read from a named pipe: packing stops there until release()
  // writes the content, so the test decides when the build may go on.
  struct Held {
    std::string path, content;
    void release() const { std::ofstream(path, std::ios::binary) << content; }
  };
  Held holdBack(const std::string& name, const std::string& content) {
    Held h{dir_.path() + "/" + name, content};
    EXPECT_EQ(::mkfifo(h.path.c_str(), 0600), 0);
    sitepack::File f;
    f.Path = name;
    f.abs = h.path;
    f.SHA256 = base::sha256Hex(content);
    f.Size = static_cast<int64_t>(content.size());
    files_.push_back(f);
    missing_.push_back(f.SHA256);
    return h;
  }

  // A record of a regular file written with `content`.
  sitepack::File onDisk(const std::string& name, const std::string& content) const {
    sitepack::File f;
    f.Path = name;
    f.abs = dir_.path() + "/" + name;
    std::ofstream(f.abs, std::ios::binary) << content;
    f.SHA256 = base::sha256Hex(content);
    f.Size = static_cast<int64_t>(content.size());
    return f;
  }
  // Waits until the store has answered a PUT to `path`.
  bool answered(const std::string& path) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      for (const json& r : puts()) {
        if (r.value("path", "") == path) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  Emulator emu_;
  TempDir dir_;
  std::string tmp_;
  net::Client hc_;
  std::vector<sitepack::File> files_;
  std::vector<std::string> missing_;
};

TEST_F(Upload, PacksArriveVerifiedAndTheContentIsHeldByHash) {
  makeFiles(5);
  files_.push_back(sitepack::FromBytes("index.html", std::string(5000, 'x') + "<p>hello</p>"));
  missing_.push_back(files_.back().SHA256);
  auto urls = presign("dep-1", 16);
  std::vector<sitepack::Progress> seen;
  auto hashes = sitepack::UploadProgress(
      hc_, files_, missing_, [&](const sitepack::Progress& p) { seen.push_back(p); }, urls,
      smallPacks());
  ASSERT_TRUE(hashes.has_value()) << hashes.error().text();
  EXPECT_EQ(hashes->size(), 3u);  // 2 + 2 + 1 images, then the html page joins the last one

  auto sent = puts();
  ASSERT_EQ(sent.size(), hashes->size());
  for (const json& r : sent) {
    const json& h = r["headers"];
    EXPECT_EQ(h.value("content-type", ""), "application/octet-stream");
    EXPECT_EQ(h.value("if-none-match", ""), "*");
    EXPECT_FALSE(h.contains("authorization"));
    EXPECT_FALSE(h.contains("x-quillo-client"));
  }
  for (const std::string& sha : missing_) EXPECT_TRUE(held(sha)) << sha;

  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].Bytes, seen[i - 1].Bytes);
    EXPECT_GE(seen[i].Files, seen[i - 1].Files);
  }
  EXPECT_EQ(seen.back().Bytes, seen.back().TotalBytes);
  EXPECT_EQ(seen.back().Files, 6);
  EXPECT_EQ(seen.back().TotalFiles, 6);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, AnAlreadyStoredPackCountsAsSent) {
  makeFiles(2);
  auto urls = presign("dep-2", 1);
  auto first = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, opts());
  ASSERT_TRUE(first.has_value()) << first.error().text();
  emu_.clearRequests();
  auto again = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, opts());
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(*again, *first);
  ASSERT_EQ(emu_.requests().size(), 1u);
  EXPECT_THAT(emu_.log(), Not(HasSubstr("storing a pack failed")));

  // What the store answers to the second PUT.
  net::Request req;
  req.method = "PUT";
  req.url = urls[0];
  req.headers = {{"If-None-Match", "*"}};
  req.body = "QPA1";
  auto direct = hc_.send(req);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->status, 412);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A deploy too big for its addresses or for 16 packs sends nothing, though packs upload while
// later ones are built.
TEST_F(Upload, ADeployTooBigIsRefusedBeforeAnythingIsSent) {
  struct Case {
    int files, addresses;
    std::string want;
  } cases[] = {
      {6, 2, "deploy needs 3 packs, the server offered 2 (deploy is over the 1 GB limit)"},
      {34, 17, "deploy needs more than 16 packs (it is over the 1 GB limit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    files_.clear();
    missing_.clear();
    makeFiles(c.files);
    auto urls = presign("dep-big-" + std::to_string(c.files), c.addresses);
    emu_.clearRequests();
    auto got = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, smallPacks());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
    EXPECT_THAT(emu_.requests(), IsEmpty());
    EXPECT_THAT(leftovers(), IsEmpty());
  }
}

TEST_F(Upload, AStopEndsTheBuildOrTheTransferAndLeavesNoPackFile) {
  makeFiles(6);
  auto urls = presign("dep-stop", 3);
  emu_.clearRequests();
  sitepack::BuildOptions stopped = smallPacks();
  stopped.stop = [] { return true; };
  auto got = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, stopped);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), sitepack::stopped().text());
  EXPECT_THAT(emu_.requests(), IsEmpty());
  EXPECT_THAT(leftovers(), IsEmpty());

  // A transfer under way is broken off at its next read, and the store keeps nothing of it.
  auto packs = sitepack::BuildPacks(files_, missing_, opts());
  ASSERT_TRUE(packs.has_value()) << packs.error().text();
  Error e = sitepack::putPack(hc_, urls[0], (*packs)[0], {}, [] { return true; });
  sitepack::removePacks(*packs);
  EXPECT_EQ(e.text(), sitepack::stopped().text());
  EXPECT_FALSE(held(missing_[0]));
}

TEST_F(Upload, EveryPackIsTriedAndTheLowestFailureIsReported) {
  makeFiles(10);
  auto urls = presign("dep-4", 5);
  emu_.fault({{"method", "PUT"}, {"path", "/_objects/packs/dep-4/3"}, {"status", 500}});
  emu_.fault({{"method", "PUT"}, {"path", "/_objects/packs/dep-4/1"}, {"status", 503}});
  emu_.clearRequests();
  auto got = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, smallPacks());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "upload pack: 503 Service Unavailable");
  std::vector<std::string> paths;
  for (const json& r : puts()) paths.push_back(r.value("path", ""));
  std::sort(paths.begin(), paths.end());
  EXPECT_THAT(paths, ElementsAre("/_objects/packs/dep-4/0", "/_objects/packs/dep-4/1",
                                 "/_objects/packs/dep-4/2", "/_objects/packs/dep-4/3",
                                 "/_objects/packs/dep-4/4"));
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, PacksGoOutWhileLaterOnesAreBuiltAndTheTotalOnlyFalls) {
  makeFiles(4);  // the first pack is finished before the build reaches the held file
  Held late = holdBack("late.png", noise(1500, 99));
  files_.push_back(sitepack::FromBytes("page.html", std::string(1100, 'x')));  // shrinks
  missing_.push_back(files_.back().SHA256);
  makeFiles(1);
  auto urls = presign("dep-7", 16);
  std::vector<sitepack::Progress> seen;
  auto run = std::async(std::launch::async, [&] {
    return sitepack::UploadProgress(
        hc_, files_, missing_, [&](const sitepack::Progress& p) { seen.push_back(p); }, urls,
        smallPacks());
  });
  bool early = answered("/_objects/packs/dep-7/0");
  late.release();
  auto hashes = run.get();
  EXPECT_TRUE(early) << "the first pack was not sent while the build was held";
  ASSERT_TRUE(hashes.has_value()) << hashes.error().text();
  EXPECT_EQ(hashes->size(), puts().size());
  for (const std::string& sha : missing_) EXPECT_TRUE(held(sha)) << sha;

  // While packs are still being built the total is a bound that only falls; the snapshot that
  // completes the upload is exact.
  ASSERT_FALSE(seen.empty());
  bool estimated = false;
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_LE(seen[i].Bytes, seen[i].TotalBytes) << i;
    EXPECT_EQ(seen[i].TotalFiles, 7) << i;
    if (i > 0) {
      EXPECT_LE(seen[i].TotalBytes, seen[i - 1].TotalBytes) << i;
    }
    if (seen[i].TotalBytes > seen.back().TotalBytes) estimated = true;
  }
  EXPECT_TRUE(estimated) << "no snapshot was taken while packs were still being built";
  int64_t sent = 0;
  for (const json& r : puts()) sent += r.value("bodyBytes", int64_t{0});
  const sitepack::Progress& last = seen.back();
  EXPECT_EQ(last.TotalBytes, sent);
  EXPECT_EQ(last.Bytes, sent);
  EXPECT_EQ(last.Files, 7);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, AFailedPackWhileTheBuildGoesOnIsReportedAfterEveryPackIsTried) {
  makeFiles(3);
  Held late = holdBack("late.png", noise(1500, 98));
  makeFiles(3);
  auto urls = presign("dep-8", 16);
  emu_.fault({{"method", "PUT"}, {"path", "/_objects/packs/dep-8/0"}, {"status", 500}});
  auto run = std::async(std::launch::async, [&] {
    return sitepack::UploadProgress(hc_, files_, missing_, {}, urls, smallPacks());
  });
  bool early = answered("/_objects/packs/dep-8/0");
  late.release();
  auto got = run.get();
  EXPECT_TRUE(early);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "upload pack: 500 Internal Server Error");
  EXPECT_EQ(puts().size(), 5u);  // {0,1} {2} {late} {4,5} {6}
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, AFileGoneBeforeItsPackEndsTheUploadWithTheBuildsError) {
  makeFiles(4);
  std::string gone = dir_.path() + "/gone.png";
  { std::ofstream(gone) << noise(900, 5); }
  sitepack::File f;
  f.Path = "gone.png";
  f.abs = gone;
  f.SHA256 = base::sha256Hex(noise(900, 5));
  f.Size = 900;
  files_.push_back(f);
  missing_.push_back(f.SHA256);
  makeFiles(2);
  std::filesystem::remove(gone);
  auto urls = presign("dep-9", 16);
  emu_.clearRequests();
  auto got = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, smallPacks());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "open " + gone + ": No such file or directory");
  EXPECT_LE(puts().size(), 1u);  // only the pack finished before the failure may have gone
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, AFileThatComesUpShortWhileItsPackIsSentEndsTheUploadWithTheBuildsError) {
  // A big raw entry read from a named pipe: its pack is handed over once its layout is sealed
  // and its upload waits for the copy, which then comes up short.
  makeFiles(2);
  std::string pipe = dir_.path() + "/big.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  sitepack::File f;
  f.Path = "big.png";
  f.abs = pipe;
  f.SHA256 = base::sha256Hex(noise(200000, 6));
  f.Size = 200000;  // what the scan saw
  files_.push_back(f);
  missing_.push_back(f.SHA256);
  makeFiles(2);
  auto urls = presign("dep-10", 16);
  std::thread writer([&] {
    std::ofstream out(pipe, std::ios::binary);  // lets the build open it
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out << noise(150000, 6);
  });
  auto got = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, smallPacks());
  writer.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "a file changed while packing");
  EXPECT_FALSE(held(f.SHA256));
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, BigFilesOnDiskAreSentFromTheFilesAsTheSequentialPacksHoldThem) {
  // Raw content from 64 KiB up is read from the deployed files while sending, around what the
  // pack file holds: the store still gets the packs that the whole-file builder writes.
  makeFiles(1);
  for (int i = 0; i < 3; ++i) {
    std::string content = noise(64 * 1024 + static_cast<size_t>(i) * 70000, 20 + i);
    sitepack::File f = onDisk("big" + std::to_string(i) + ".png", content);
    files_.push_back(f);
    missing_.push_back(f.SHA256);
    makeFiles(1);
  }
  auto whole = sitepack::BuildPacks(files_, missing_, {.tmpDir = tmp_, .maxPackBytes = 140000});
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  std::vector<std::string> expected;
  for (const auto& p : *whole) expected.push_back(p.SHA256);
  sitepack::removePacks(*whole);
  ASSERT_GT(expected.size(), 1u);

  auto urls = presign("dep-12", 16);
  auto sent = sitepack::UploadProgress(hc_, files_, missing_, {}, urls,
                                       {.tmpDir = tmp_, .maxPackBytes = 140000});
  ASSERT_TRUE(sent.has_value()) << sent.error().text();
  EXPECT_EQ(*sent, expected);
  for (const std::string& sha : missing_) EXPECT_TRUE(held(sha)) << sha;
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, ABigFileThatChangesAfterItsPackIsLaidOutEndsTheUploadWithTheBuildsError) {
  // The pack waits for a later entry read from a named pipe while its big file is cut short:
  // the upload reads the file only then, and fails as a copy of it would have.
  makeFiles(1);
  std::string content = noise(200000, 7);
  sitepack::File big = onDisk("big.png", content);
  files_.push_back(big);
  missing_.push_back(big.SHA256);
  Held late = holdBack("late.png", noise(1500, 97));
  auto urls = presign("dep-13", 16);
  auto run = std::async(std::launch::async, [&] {
    return sitepack::UploadProgress(hc_, files_, missing_, {}, urls, opts());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::filesystem::resize_file(big.abs, 150000);
  late.release();
  auto got = run.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "a file changed while packing");
  EXPECT_FALSE(held(big.SHA256));
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(Upload, ARefusalIsWordedByItsStatusLineAndTheStoresReason) {
  makeFiles(1);
  auto urls = presign("dep-5", 1);
  emu_.fault({{"method", "PUT"},
              {"path", "/_objects/packs/dep-5/0"},
              {"status", 403},
              {"contentType", "application/xml"},
              {"body", "<Error><Code>AccessDenied</Code></Error>"}});
  auto got = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, opts());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "upload pack: 403 Forbidden: AccessDenied");
  EXPECT_THAT(leftovers(), IsEmpty());

  // The store's <Message> wins over its <Code>, and comes out safe for the terminal.
  emu_.fault({{"method", "PUT"},
              {"path", "/_objects/packs/dep-5/0"},
              {"status", 400},
              {"contentType", "application/xml"},
              {"body",
               "<Error><Code>BadDigest</Code><Message>entry 3 does not match\r\u001b[32mok"
               "</Message></Error>"}});
  got = sitepack::UploadProgress(hc_, files_, missing_, {}, urls, opts());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(),
            "upload pack: 400 Bad Request: entry 3 does not match\\r\\x1b[32mok");
}

TEST_F(Upload, TheStoreChecksTheAddressAndThePack) {
  makeFiles(1);
  auto expired = presign("dep-6", 1, -10);
  auto got = sitepack::UploadProgress(hc_, files_, missing_, {}, expired, opts());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "upload pack: 403 Forbidden: This upload address has expired.");

  auto urls = presign("dep-6", 2);
  net::Request req;
  req.method = "PUT";
  req.url = urls[0];
  req.url.replace(req.url.find("/0?"), 3, "/1?");  // signed for another address
  req.body = "QPA1";
  auto forged = hc_.send(req);
  ASSERT_TRUE(forged.has_value());
  EXPECT_EQ(forged->status, 403);
  EXPECT_THAT(forged->body, HasSubstr("signature"));

  // A pack whose entry does not match its hash is refused, and nothing of it is kept.
  auto packs = sitepack::BuildPacks(files_, missing_, opts());
  ASSERT_TRUE(packs.has_value());
  std::string bytes = base::readFile((*packs)[0].Path).value_or("");
  sitepack::removePacks(*packs);
  bytes[4 + 52 + 10] ^= 1;
  req.url = urls[1];
  req.body = bytes;
  auto bad = hc_.send(req);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->status, 400);
  EXPECT_THAT(bad->body, HasSubstr("malformed pack: entry 0 does not match its SHA-256"));
  EXPECT_FALSE(held(missing_[0]));
  EXPECT_FALSE(std::filesystem::exists(emu_.dataDir() + "/blobs/" + missing_[0].substr(0, 2)) &&
               !std::filesystem::is_empty(emu_.dataDir() + "/blobs/" + missing_[0].substr(0, 2)));
}

}  // namespace
}  // namespace quillo::e2e
