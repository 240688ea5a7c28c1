/*
 * Tests the per-user folder lookup, the atomic file write and the bounded read of regular files
 * against the real file system. The folder tests pass the variables' values as arguments, so they
 * don't depend on the environment. The other two build a folder named after the process id under
 * the test temp folder, fill it with plain file calls, run the helper and compare contents or
 * exact error texts. Each removes its folder before and after.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace quillo::base {
namespace {

TEST(UserFolders, TheXdgVariableThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* config;  // the folder, or the error's text
    const char* cache;
  } cases[] = {
      {"/x/conf", "/home/u", "/x/conf", "/x/conf"},
      {"", "/home/u", "/home/u/.config", "/home/u/.cache"},
      {"rel/conf", "/home/u", "path in $XDG_CONFIG_HOME is relative",
       "path in $XDG_CACHE_HOME is relative"},
      {"", "", "neither $XDG_CONFIG_HOME nor $HOME are defined",
       "neither $XDG_CACHE_HOME nor $HOME are defined"},
  };
  auto text = [](const Result<std::filesystem::path>& r) {
    return r ? r->string() : r.error().text();
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(userConfigDir(c.xdg, c.home)), c.config) << c.xdg << " " << c.home;
    EXPECT_EQ(text(userCacheDir(c.xdg, c.home)), c.cache) << c.xdg << " " << c.home;
  }
}

TEST(WriteFileAtomic, PiecesInOrderReplacingTheFileWithItsModeAndNothingLeftBeside) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("atomic-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed when this statement ends.
  std::ofstream(dir / "plan.json") << "old";
  for (Sync sync : {Sync::disk, Sync::later}) {
    // The second round writes over the first round's file; the different tail shows that its
    // content was really replaced.
    std::string tail(sync == Sync::disk ? "}" : "}\n");
    ASSERT_TRUE(
        writeFileAtomic(dir / "plan.json", {"{\"a\": ", std::string(70000, 'x'), tail}, 0600, sync)
            .ok());
    EXPECT_EQ(readFile(dir / "plan.json"), "{\"a\": " + std::string(70000, 'x') + tail);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "plan.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Error missing = writeFileAtomic(dir / "no" / "such", {"x"}, 0600, sync);
    EXPECT_FALSE(missing.ok());
  }
  // Counts what is left after two good and two failed writes: only plan.json, so the failed ones
  // did not create the folder "no" either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file";
  std::filesystem::remove_all(dir);
}

// A FIFO must not hang the reader and a link to /dev/zero must not fill memory: only regular
// files within the limit are read.
TEST(ReadRegularFile, OnlyRegularFilesWithinTheLimit) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("regular-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "folder");
  std::ofstream(dir / "small") << "12345";
  std::ofstream(dir / "big") << std::string(11, 'x');
  std::filesystem::create_symlink(dir / "small", dir / "link");
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string d = dir.string();
  struct Case {
    std::string name;
    std::string want;  // the content, "<none>" for nothing there, or the error's text
  } cases[] = {
      {"small", "12345"},
      {"link", "12345"},
      {"missing", "<none>"},
      {"dangling", "<none>"},
      {"small/below", "<none>"},
      {"big", d + "/big: larger than 10 B"},
      {"folder", d + "/folder: not a regular file (a folder)"},
      {"fifo", d + "/fifo: not a regular file (a named pipe)"},
      {"zero", d + "/zero: not a regular file (a device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = readRegularFile(dir / c.name, 10);
    // The outer result holds an error or an optional; the inner optional is empty when nothing is
    // there.
    std::string text = !got ? got.error().text() : *got ? **got : "<none>";
    EXPECT_EQ(text, c.want);
  }
  // The limit is inclusive: 11 bytes pass with limit 11 and fail with limit 10 above.
  EXPECT_EQ(readRegularFile(dir / "big", 11).value().value(), std::string(11, 'x'));
  // Root can read a file whatever its permission bits, so the refusal can be seen only as another
  // user.
  if (::geteuid() != 0) {
    std::filesystem::permissions(dir / "small", std::filesystem::perms::none);
    auto locked = readRegularFile(dir / "small", 10);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().text(), "open " + d + "/small: Permission denied");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillo::base
