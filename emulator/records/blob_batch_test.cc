/*
 * Runs BlobBatch against a real folder and compares the files and the index with what should be
 * there. The tests cover successful placement, a shard folder that cannot be made, and a batch
 * dropped without place(). Each batch lives in an inner scope, so its destructor has run before
 * the final checks and any temporary file it left would show up.
 */
#include "emulator/records/blob_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/encoding.h"

namespace quillo::emulator {
namespace {

namespace fs = std::filesystem;

// Gives each test its own random folder under the system's temporary one, so runs at the same time
// do not meet. `blobs_` is only a path at first; the batch or the test creates the folder.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("blob-batch-" + base::randomHex(6));
    blobs_ = (root_ / "blobs").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every file under the blobs folder, by its path below it, with its content.
  std::map<std::string, std::string> onDisk() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // With the error code, a missing blobs folder gives an empty map instead of an exception.
    for (const auto& f : fs::recursive_directory_iterator(blobs_, ec)) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      out[fs::relative(f.path(), blobs_).string()] = content.str();
    }
    return out;
  }

  fs::path root_;
  std::string blobs_;
};

// A content named as if by its hash, in the shard of `prefix`.
std::string fakeSha(const std::string& prefix, char fill) {
  return prefix + std::string(64 - prefix.size(), fill);
}

TEST_F(Batch, PlacesEveryFormWholeAndTheIndexHoldsTheirSizes) {
  // Copies wait in memory, or in temporary files once over the budget.
  for (uint64_t budget : {uint64_t{1} << 20, uint64_t{0}}) {
    SCOPED_TRACE(budget);
    // The second round must not see the files of the first.
    fs::remove_all(root_);
    BlobIndex index(blobs_);
    const std::string pack = "raw bytes of the pack";
    const std::string a = fakeSha("0a", '1'), b = fakeSha("ff", '2'), empty = fakeSha("0a", '3');
    // A file already under a blob's name is replaced, as a rename would.
    fs::create_directories(blobs_ + "/0a");
    // This name being taken makes linkat() fail, so the blob has to go through the temporary name
    // and rename.
    std::ofstream(blobs_ + "/0a/" + a) << "left from before";
    {
      BlobBatch batch(index, budget);
      ASSERT_TRUE(batch.claim(a));
      EXPECT_FALSE(batch.claim(a)) << "a content is claimed once";
      ASSERT_TRUE(batch.add(a, BlobForm::raw, std::string_view(pack).substr(0, 3), true).ok());
      ASSERT_TRUE(batch.claim(b));
      ASSERT_TRUE(batch.add(b, BlobForm::brotli, "compressed", false).ok());
      ASSERT_TRUE(batch.add(b, BlobForm::raw, "decoded content", false).ok());
      ASSERT_TRUE(batch.claim(empty));
      // Even with a budget of 0 this stays in memory, since 0 + 0 <= 0; the two copies for `b` go
      // to temporary files.
      ASSERT_TRUE(batch.add(empty, BlobForm::raw, "", false).ok());
      // Four blobs are below the limit for threads, so this runs on the calling thread.
      ASSERT_TRUE(batch.place(4).ok());
    }
    std::map<std::string, std::string> want = {{"0a/" + a, "raw"},
                                               {"ff/" + b + ".br", "compressed"},
                                               {"ff/" + b, "decoded content"},
                                               {"0a/" + empty, ""}};
    EXPECT_EQ(onDisk(), want) << "no temporary file is left";
    EXPECT_EQ(index.size(a), 3);
    EXPECT_EQ(index.size(b + ".br"), 10);
    EXPECT_EQ(index.size(b), 15);
    EXPECT_EQ(index.size(empty), 0);
  }
}

TEST_F(Batch, AFailedPlacementLeavesTheIndexAsTheDiskIsAndNoTemporaryFile) {
  BlobIndex index(blobs_);
  fs::create_directories(blobs_);
  std::ofstream(blobs_ + "/cd") << "a file where the shard folder belongs";
  const std::string good = fakeSha("ab", '1'), bad = fakeSha("cd", '2');
  {
    BlobBatch batch(index, 0);
    ASSERT_TRUE(batch.claim(good));
    ASSERT_TRUE(batch.add(good, BlobForm::raw, "kept", false).ok());
    ASSERT_TRUE(batch.claim(bad));
    // Passed as a view on purpose: with a budget of 0, a copy would need the shard folder already
    // in add() and fail there instead of in place().
    ASSERT_TRUE(batch.add(bad, BlobForm::raw, "lost", true).ok());
    Error e = batch.place(2);
    ASSERT_FALSE(e.ok());
    // The message names the blob's path, which ends in its hash.
    EXPECT_NE(e.text().find(bad), std::string::npos) << e.text();
  }
  std::map<std::string, std::string> want = {{"ab/" + good, "kept"},
                                             {"cd", "a file where the shard folder belongs"}};
  EXPECT_EQ(onDisk(), want);
  EXPECT_EQ(index.size(good), 4);
  EXPECT_FALSE(index.size(bad).has_value());
}

TEST_F(Batch, ABatchNeverPlacedLeavesNothing) {
  BlobIndex index(blobs_);
  const std::string a = fakeSha("12", '1');
  {
    BlobBatch batch(index, 0);  // the copy waits in a temporary file
    ASSERT_TRUE(batch.claim(a));
    ASSERT_TRUE(batch.add(a, BlobForm::raw, "content", false).ok());
    // The one file is the temporary one, in the shard folder "12".
    EXPECT_EQ(onDisk().size(), 1u);
  }
  // onDisk() counts regular files only, so the empty shard folder that remains does not matter.
  EXPECT_TRUE(onDisk().empty());
  EXPECT_FALSE(index.size(a).has_value());
}

}  // namespace
}  // namespace quillo::emulator
