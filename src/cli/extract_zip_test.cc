/*
 * Runs extractZip on real archives in a temporary folder and compares the whole resulting tree, so
 * a stray file fails a test as surely as a missing one. writeZip builds the archives; where libzip
 * won't write what a test needs, the finished bytes are patched and saved again. The fixture gives
 * each test its own folder with the archive path, the target and room beside it where an escaping
 * entry would land. Failure tests also check what is left on disk, since the error texts make
 * promises about it.
 */
#include "cli/extract_zip.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"

namespace quillo::cli {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

enum class Type { file, folder, link, fifo };

// By default a regular file with mode 0644, so most cases give just a name and data.
struct ZipEntry {
  std::string name;
  std::string data;
  Type type = Type::file;
  mode_t perm = 0644;
};

// Writes a real archive with libzip; entry kinds are carried in the Unix mode bits of the
// external attributes, as zip tools on Unix store them.
void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (e.type == Type::folder && e.name.ends_with('/')) {
      // zip_dir_add puts the trailing slash on by itself, so it is cut off here.
      idx = zip_dir_add(z, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The 0 leaves the buffer with the caller. libzip reads it only in zip_close, so `entries`
      // must live until then.
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(z);
    mode_t type = e.type == Type::folder ? S_IFDIR
                  : e.type == Type::link ? S_IFLNK
                  : e.type == Type::fifo ? S_IFIFO
                                         : S_IFREG;
    // The type and permissions go into the upper 16 bits, where kindOf looks for them.
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(type | e.perm) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string slurp(const fs::path& p) {
  // The marker makes a missing file show up in a comparison instead of looking like an empty one.
  return base::readFile(p).value_or("<missing>");
}

mode_t permOf(const fs::path& p) {
  struct stat st {};
  // lstat looks at the path itself, so a link is not mistaken for the file it points to.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every path below `dir`, folders with a trailing "/", files with their content.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A target that was never created counts as an empty tree.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    // Must be asked first: is_directory follows links and would list a link to a folder as a
    // folder.
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel + "/"] = "";
    } else {
      out[rel] = slurp(e.path());
    }
  }
  return out;
}

// The process number and test name in the path keep tests that run side by side apart.
class ExtractZip : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("extract-zip-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    zip_ = base_ / "in.zip";
    // Only named, not created, so tests can tell whether extractZip made it.
    target_ = base_ / "out";
    // The mask applies to new files and folders. With 022 the modes 0755 and 0644 pass unchanged,
    // whatever the user's own mask is; TearDown puts the old one back.
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    fs::remove_all(base_);
  }

  fs::path base_, zip_, target_;
  mode_t oldMask_ = 0;
};

// Mixes entries that need folders made for them, dots inside names, and kinds that are skipped.
// The odd modes are there to be ignored.
TEST_F(ExtractZip, WritesFilesAndFoldersWithFixedModes) {
  writeZip(zip_, {
                     {"a/", "", Type::folder, 0700},
                     {"a/run.sh", "#!/bin/sh\n", Type::file, 0755},
                     {"a/secret", "s", Type::file, 0600},
                     {"empty/", "", Type::folder, 0755},
                     {"x/y/z.html", "<p>deep</p>"},  // no folder entries for x and x/y
                     {"./dot/./b.txt", "b"},
                     {"up/../top.txt", "top"},
                     {"link", "/etc/passwd", Type::link, 0777},
                     {"pipe", "", Type::fifo},
                 });
  auto n = extractZip(zip_, target_);
  ASSERT_TRUE(n) << n.error().text();
  // The five are run.sh, secret, z.html, b.txt and top.txt.
  EXPECT_EQ(*n, 5);  // folders, the link and the pipe are not counted
  // "up" is missing on purpose: "up/../top.txt" is resolved as text before any folder is made.
  EXPECT_EQ(tree(target_), (std::map<std::string, std::string>{
                               {"a/", ""},
                               {"a/run.sh", "#!/bin/sh\n"},
                               {"a/secret", "s"},
                               {"dot/", ""},
                               {"dot/b.txt", "b"},
                               {"empty/", ""},
                               {"top.txt", "top"},
                               {"x/", ""},
                               {"x/y/", ""},
                               {"x/y/z.html", "<p>deep</p>"},
                           }));
  // The archive says 0700 for this folder, and 0755 and 0600 for the two files below.
  EXPECT_EQ(permOf(target_ / "a"), 0755u);
  EXPECT_EQ(permOf(target_ / "x/y"), 0755u);
  EXPECT_EQ(permOf(target_ / "a/run.sh"), 0644u);
  EXPECT_EQ(permOf(target_ / "a/secret"), 0644u);
}

// Each bad name stands between two good ones: the first must be there afterwards and the last must
// not.
TEST_F(ExtractZip, UnsafeNamesStopAfterTheEntriesBeforeThem) {
  struct Case {
    std::string name, quoted;
  } cases[] = {
      {"../x", R"("../x")"},
      {"a/../../x", R"("a/../../x")"},
      {"/etc/x", R"("/etc/x")"},
      {"C:\\x", R"("C:\\x")"},
      {"a\\..\\..\\x", R"("a\\..\\..\\x")"},
      {"..", R"("..")"},
      {"./../x", R"("./../x")"},
      {"", R"("")"},  // a file that would be the folder itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the result of the case before, whose first.txt would otherwise hide a missing write.
    fs::remove_all(target_);
    writeZip(zip_, {{"first.txt", "1"}, {c.name, "bad"}, {"after.txt", "2"}});
    auto n = extractZip(zip_, target_);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(),
              "the zip has an unsafe path " + c.quoted + "; nothing more was written");
    EXPECT_EQ(tree(target_), (std::map<std::string, std::string>{{"first.txt", "1"}}));
    // The target is `out` inside base_, so "../x" would land exactly here.
    EXPECT_FALSE(fs::exists(base_ / "x"));
  }
}

TEST_F(ExtractZip, NameWithANulIsUnsafe) {
  // libzip writes no NUL into a name, so forge one in the stored bytes: "aQb" becomes "a\0b".
  writeZip(zip_, {{"ok.txt", "1"}, {"aQb", "x"}});
  std::string bytes = slurp(zip_);
  // The name stands in both the local header and the central directory, so both are changed. The
  // length stays the same, which keeps the stored offsets valid.
  for (size_t at = bytes.find("aQb"); at != std::string::npos; at = bytes.find("aQb", at)) {
    bytes[at + 1] = '\0';
  }
  ASSERT_TRUE(base::writeFileAtomic(zip_, bytes, 0644).ok());
  auto n = extractZip(zip_, target_);
  ASSERT_FALSE(n);
  // The message shows the NUL, which proves that the name came from the stored bytes and not from
  // libzip's cleaned version.
  EXPECT_EQ(n.error().text(), "the zip has an unsafe path \"a\\x00b\"; nothing more was written");
  EXPECT_EQ(tree(target_), (std::map<std::string, std::string>{{"ok.txt", "1"}}));
}

// The first two cases meet the link while walking down the folders, the third when opening the
// file itself. In "dir/new/x" the walk must stop before it creates "new" behind the link.
TEST_F(ExtractZip, NeverWritesThroughALinkInTheFolder) {
  fs::path outside = base_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim") << "keep";
  fs::create_directories(target_);
  fs::create_directory_symlink(outside, target_ / "dir");
  fs::create_symlink(outside / "victim", target_ / "file");

  struct Case {
    std::string entry, link;
  } cases[] = {{"dir/victim", "dir"}, {"dir/new/x", "dir"}, {"file", "file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    writeZip(zip_, {{c.entry, "overwritten"}});
    auto n = extractZip(zip_, target_);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(), "the zip entry \"" + c.entry +
                                    "\" would be written through the symbolic link \"" + c.link +
                                    "\" in the folder; nothing more was written");
  }
  // Checked once after all cases: the outer folder still holds only the old file with its old
  // content.
  EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"victim", "keep"}}));
}

TEST_F(ExtractZip, ReplacesFilesOfTheSameNameAndLeavesOthers) {
  fs::create_directories(target_ / "sub");
  // Longer than the new content, so a rewrite without truncation would leave a tail of the old
  // text.
  std::ofstream(target_ / "index.html") << "old and longer than the new one";
  std::ofstream(target_ / "sub/mine.txt") << "mine";
  writeZip(zip_, {{"index.html", "new"}, {"sub/theirs.txt", "theirs"}});
  auto n = extractZip(zip_, target_);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(tree(target_), (std::map<std::string, std::string>{
                               {"index.html", "new"},
                               {"sub/", ""},
                               {"sub/mine.txt", "mine"},
                               {"sub/theirs.txt", "theirs"},
                           }));
}

TEST_F(ExtractZip, BoundsOnEntriesAndSize) {
  writeZip(zip_, {{"a", "1"}, {"b", "2"}, {"c/", "", Type::folder}});
  // The folder counts as an entry too, which makes three against a limit of two.
  auto n = extractZip(zip_, target_, ZipLimits{.maxEntries = 2});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text(),
            "the zip has 3 entries, more than the 2 a pull unpacks; nothing was written");
  // The limits are checked before the target is created, so not even an empty folder may appear.
  EXPECT_FALSE(fs::exists(target_));

  // Ten MiB of zeros pack into a few KiB: the declared size gives the bomb away.
  writeZip(zip_, {{"small", "s"}, {"bomb", std::string(10 << 20, '\0')}});
  // Makes sure that the zeros were really compressed; otherwise this would be just a large
  // archive.
  ASSERT_LT(fs::file_size(zip_), 64u << 10);
  // The declared sizes add up to 1 + 10485760 bytes against a limit of 1048576.
  n = extractZip(zip_, target_, ZipLimits{.maxBytes = 1 << 20});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text(), "the zip unpacks to more than 1 MB; nothing was written");
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(ExtractZip, ABombThatUnderstatesItsSizeStillStops) {
  writeZip(zip_, {{"small", "s"}, {"bomb", std::string(4 << 20, '\0')}});
  // Claim 1000 bytes for the bomb in both its headers (uncompressed size: local +22, central +24).
  std::string bytes = slurp(zip_);
  auto claim = [&](size_t at) {
    // The number 1000 (0x03e8), lowest byte first. With it the declared sum is 1001, well below
    // the limit, so only the count of unpacked bytes can stop this archive.
    const char small[4] = {'\xe8', '\x03', 0, 0};
    bytes.replace(at, 4, small, 4);
  };
  // The search starts at 1 to step over the first entry's header at offset 0 and find the bomb's.
  // The last central header is the bomb's as well, since it was added last.
  size_t local = bytes.find(std::string("PK\x03\x04", 4), 1);
  size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  claim(local + 22);
  claim(central + 24);
  ASSERT_TRUE(base::writeFileAtomic(zip_, bytes, 0644).ok());

  auto n = extractZip(zip_, target_, ZipLimits{.maxBytes = 1 << 20});
  ASSERT_FALSE(n);
  // "1 files" counts only "small"; the bomb was cut off and isn't counted.
  EXPECT_EQ(n.error().text(),
            "the zip unpacks to more than 1 MB; stopped at \"bomb\" after writing 1 files into " +
                target_.string());
  EXPECT_EQ(slurp(target_ / "small"), "s");
  // The part that was written stays on disk, but within the limit.
  EXPECT_LE(fs::file_size(target_ / "bomb"), size_t{1} << 20);
}

TEST_F(ExtractZip, NotAZip) {
  ASSERT_TRUE(base::writeFileAtomic(zip_, "<html>not a zip</html>", 0644).ok());
  auto n = extractZip(zip_, target_);
  ASSERT_FALSE(n);
  EXPECT_THAT(n.error().text(), StartsWith("the download is not a valid zip: "));
  // The archive is opened before the target is made, so a bad download leaves no folder.
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(ExtractZip, DamagedEntryIsTheReadersError) {
  std::string content(4096, '\0');
  uint32_t x = 12345;  // bytes that don't compress, so the damage lands inside the data
  // Unsigned arithmetic wraps by definition, so the bytes are the same in each run. The top byte
  // is taken because the low bits of such a generator repeat quickly.
  for (auto& ch : content) ch = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  writeZip(zip_, {{"good.txt", "g"}, {"bad.txt", content}});
  // Flip bytes inside the second entry's stored data; its checksum no longer matches.
  std::string bytes = slurp(zip_);
  // Finds the local header's copy of the name, which comes before the central directory. From
  // there 100 bytes on is past the header and inside the 4096 bytes of content.
  size_t at = bytes.find("bad.txt");
  ASSERT_NE(at, std::string::npos);
  for (size_t i = at + 100; i < at + 120 && i < bytes.size(); ++i) bytes[i] ^= 0x5a;
  ASSERT_TRUE(base::writeFileAtomic(zip_, bytes, 0644).ok());
  auto n = extractZip(zip_, target_);
  ASSERT_FALSE(n);
  // Only the start is compared: the damage may be reported while reading or when the entry is
  // closed, and both messages begin with the name.
  EXPECT_THAT(n.error().text(), StartsWith("bad.txt: "));
  EXPECT_EQ(slurp(target_ / "good.txt"), "g");
}

}  // namespace
}  // namespace quillo::cli
