/*
 * Checks how a checksum line is picked from a list and which files are left after a swap that
 * succeeds or fails at either rename. The checksum cases are plain text in a table, while the swap
 * cases move real files in a temporary folder that is made anew for each test.
 */
#include "cli/update.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.h"

namespace quillo::cli {
namespace {

namespace fs = std::filesystem;

TEST(ExpectedChecksum, ReadsTheLineForThisBuild) {
  // 64 characters is the length of a SHA-256 in hex; two different letters show which line was
  // chosen.
  const std::string a(64, 'a'), b(64, 'b');
  struct Case {
    std::string sums;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {a + "  quillo_linux_amd64\n", a},
      {a + " *quillo_linux_amd64", a},                                   // binary-mode marker
      {"  " + a + "\tquillo_linux_amd64  \r\n", a},                      // tab, blanks, CRLF
      {std::string(64, 'A') + "  quillo_linux_amd64\n", a},              // upper-case hex
      {a + "  quillo_linux_amd64\n" + b + "  quillo_linux_amd64\n", b},  // the last line wins
      {a + "  quillo_darwin_arm64\n" + b + "  quillo_linux_amd64\n", b},
      {a + "  quillo_darwin_arm64\n", std::nullopt},
      {a + "  quillo_linux_amd64.sig\n", std::nullopt},
      {a + "quillo_linux_amd64\n", std::nullopt},  // no space: not a line of the list
      {"\n\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expectedChecksum(c.sums, "quillo_linux_amd64"), c.want) << c.sums;
  }
}

// The process id in the folder's name keeps test runs going on at the same time apart. Tests
// within one process share the name, so SetUp clears it first in case an earlier run left files
// there.
class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillo-swap-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    exe_ = dir_ / "quillo";
    ASSERT_TRUE(base::writeFileAtomic(exe_, "old program", 0755).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, exe_;
};

TEST_F(Swap, PutsTheNewFileInPlaceAndKeepsTheOldAside) {
  ASSERT_TRUE(base::writeFileAtomic(dir_ / ".quillo-update-1", "new program", 0755).ok());
  // A leftover from an earlier update, which must give way to the program being replaced now.
  ASSERT_TRUE(base::writeFileAtomic(dir_ / "quillo.old", "older still", 0755).ok());
  ASSERT_TRUE(swapAside(dir_ / ".quillo-update-1", exe_).ok());
  EXPECT_EQ(*base::readFile(exe_), "new program");
  EXPECT_EQ(*base::readFile(dir_ / "quillo.old"), "old program");
  EXPECT_FALSE(fs::exists(dir_ / ".quillo-update-1"));
}

TEST_F(Swap, PutsTheOldProgramBackWhenTheNewOneCannotMove) {
  Error err = swapAside(dir_ / "missing", exe_);
  ASSERT_FALSE(err.ok());
  // The error has to name the file that could not move, not the rename that put the old program
  // back.
  EXPECT_NE(err.text().find("missing"), std::string::npos) << err.text();
  EXPECT_EQ(*base::readFile(exe_), "old program");
  // The old program was moved back, not copied, so no ".old" file remains.
  EXPECT_FALSE(fs::exists(dir_ / "quillo.old"));
}

TEST_F(Swap, NothingMovesWhenTheProgramItselfIsMissing) {
  ASSERT_TRUE(base::writeFileAtomic(dir_ / ".quillo-update-1", "new program", 0755).ok());
  // Here the first rename fails, so the second must not be tried: the new file keeps its place and
  // nothing appears under the program's name.
  EXPECT_FALSE(swapAside(dir_ / ".quillo-update-1", dir_ / "absent").ok());
  EXPECT_EQ(*base::readFile(dir_ / ".quillo-update-1"), "new program");
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

}  // namespace
}  // namespace quillo::cli
