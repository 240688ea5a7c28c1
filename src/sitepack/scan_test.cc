#include "sitepack/scan.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "sitepack/testutil_test.h"

namespace quillo::sitepack {
namespace {

using ::testing::ElementsAre;
using testing::Scratch;

std::vector<std::string> paths(const Scanned& s) {
  std::vector<std::string> out;
  for (const File& f : s.files) out.push_back(f.Path);
  return out;
}

TEST(Scan, ListsSortedHashedFilesAndTheSkippedBlock) {
  Scratch d;
  d.write("index.html", "<h1>hi</h1>");
  d.write("a.txt", "a");
  d.write("a/b.txt", "b");
  d.write("a-b.txt", "");
  d.write(".well-known/security.txt", "x");
  d.write(".well-known/.hidden", "x");
  d.write(".env.production", "SECRET=1");
  d.write("docs/quillo.json", "{}");
  d.write("quillo.json", "{}");
  d.write(".git/HEAD", "ref");
  d.write(".git/objects/ab/cd", "x");
  d.write("node_modules/x/index.js", "x");
  d.write("logs/a.log", "x");
  d.write("build/keep.txt", "x");
  d.write("build/sub/x.txt", "x");
  d.write("build/sub/y.txt", "x");
  d.write(".quilloignore", "*.log\nbuild/\n!build/keep.txt\n");

  std::vector<std::string> warnings;
  auto got = Scan(d.path(), [&](std::string_view w) { warnings.emplace_back(w); });
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // Byte order: "-" < "." < "/".
  EXPECT_THAT(paths(*got),
              ElementsAre(".well-known/security.txt", "a-b.txt", "a.txt", "a/b.txt", "index.html"));
  // Walk order: entries of a folder in byte order.
  EXPECT_THAT(got->skipped, ElementsAre(".env.production", ".git/", ".quilloignore",
                                        ".well-known/.hidden", "build/", "docs/quillo.json",
                                        "logs/a.log", "node_modules/", "quillo.json"));
  EXPECT_EQ(got->skippedCount, 12);
  EXPECT_TRUE(warnings.empty());

  for (const File& f : got->files) {
    EXPECT_EQ(f.abs, d.path() + "/" + f.Path);
    EXPECT_TRUE(f.data.empty());
  }
  EXPECT_EQ(got->files[4].SHA256, base::sha256Hex("<h1>hi</h1>"));
  EXPECT_EQ(got->files[4].Size, 11);
  EXPECT_EQ(got->files[1].SHA256, base::sha256Hex(""));
  EXPECT_EQ(got->files[1].Size, 0);

  EXPECT_THAT(
      SkipReasons(d.path(), got->skipped),
      ElementsAre("environment file", "dotfile", "config file", "dotfile", ".quilloignore: build/",
                  "config file", ".quilloignore: *.log", "node_modules", "config file"));
}

TEST(Scan, HashesManyFilesInParallelLikeOneByOne) {
  Scratch d;
  std::vector<std::string> want;
  for (int i = 0; i < 300; ++i) {
    std::string content(static_cast<size_t>(i * 997 % 70000), static_cast<char>('a' + i % 26));
    d.write("f/" + std::to_string(i) + ".txt", content);
    want.push_back(base::sha256Hex(content));
  }
  auto got = Scan(d.path());
  ASSERT_TRUE(got.has_value()) << got.error().text();
  ASSERT_EQ(got->files.size(), 300u);
  for (const File& f : got->files) {
    int i = std::stoi(f.Path.substr(2));
    EXPECT_EQ(f.SHA256, want[static_cast<size_t>(i)]) << f.Path;
    EXPECT_EQ(f.Size, static_cast<int64_t>(i * 997 % 70000));
  }
}

TEST(Scan, SymlinksAreWarnedAboutAndNeitherListedNorCounted) {
  Scratch d;
  d.write("real/index.html", "x");
  ASSERT_EQ(::symlink("real", d.at("linkdir").c_str()), 0);
  ASSERT_EQ(::symlink("real/index.html", d.at("link.html").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere", d.at("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(d.at("pipe").c_str(), 0600), 0);
  std::vector<std::string> warnings;
  auto got = Scan(d.path(), [&](std::string_view w) { warnings.emplace_back(w); });
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_THAT(paths(*got), ElementsAre("real/index.html"));
  EXPECT_TRUE(got->skipped.empty());
  EXPECT_EQ(got->skippedCount, 0);
  EXPECT_THAT(warnings, ElementsAre("skipping symlink dangling", "skipping symlink link.html",
                                    "skipping symlink linkdir"));
  // Without a callback the scan is the same, silently.
  auto quiet = Scan(d.path());
  ASSERT_TRUE(quiet.has_value());
  EXPECT_THAT(paths(*quiet), ElementsAre("real/index.html"));
}

// A folder replaced by a link while the scan runs: the walk never follows it, neither before the
// folder is read (it is passed over as a link) nor between its read and its files' opening (a
// small file is read from the folder that was listed; a large one, opened again later by its
// path, is refused as replaced). The stop check runs before each folder is read and each file
// opened, in walk order: the root, "sub", then "sub/a.txt".
TEST(Scan, AFolderReplacedByALinkMidScanIsNeverFollowed) {
  const std::string small = "listed", large(300 * 1024, 'l');
  struct Case {
    int swapAt;  // the stop check at which "sub" becomes a link
    const std::string& content;
    std::vector<std::string> paths, warnings;
    std::string error;
  } cases[] = {
      {2, small, {}, {"skipping symlink sub"}, ""},
      {3, small, {"sub/a.txt"}, {}, ""},
      {3, large, {}, {}, "/site/sub/a.txt: replaced while the folder was scanned"},
  };
  for (const Case& c : cases) {
    Scratch d, outside;
    d.write("site/sub/a.txt", c.content);
    outside.write("a.txt", "elsewhere" + c.content);
    int checks = 0;
    auto swap = [&] {
      if (++checks == c.swapAt) {
        std::filesystem::rename(d.at("site/sub"), d.at("moved"));
        std::filesystem::create_directory_symlink(outside.path(), d.at("site/sub"));
      }
      return false;
    };
    std::vector<std::string> warnings;
    auto got = Scan(
        d.at("site"), [&](std::string_view w) { warnings.emplace_back(w); }, swap);
    SCOPED_TRACE("swapped at " + std::to_string(c.swapAt) + ", " +
                 std::to_string(c.content.size()) + " bytes");
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_THAT(got.error().text(), ::testing::HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(paths(*got), c.paths);
    EXPECT_EQ(warnings, c.warnings);
    for (const File& f : got->files) EXPECT_EQ(f.SHA256, base::sha256Hex(c.content));
  }
}

// Large files wait for a free worker closed: a scan that held them open would grow its tables of
// descriptors, which stalls the threads that share one. Each thread counts its own table.
TEST(Scan, HoldsFewFilesOpenWhateverTheirNumber) {
  Scratch d;
  for (int i = 0; i < 200; ++i) d.write("big/" + std::to_string(i), std::string(300 * 1024, 'x'));
  auto openNow = [] {
    auto it = std::filesystem::directory_iterator("/proc/thread-self/fd");
    return static_cast<int>(std::distance(it, std::filesystem::directory_iterator()));
  };
  const int before = openNow();
  std::mutex mu;
  int most = 0;
  auto got = Scan(d.path(), {}, [&] {
    std::lock_guard lock(mu);
    most = std::max(most, openNow());
    return false;
  });
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->files.size(), 200U);
  // A folder and a file per worker, and a few more.
  EXPECT_LE(most - before, 2 * processors() + 16);
}

// The scan's threads have descriptor tables of their own, which must not keep the process's
// descriptors open: a pipe whose writing end is closed meanwhile ends for its reader (as a
// child's output does for the git reading that runs beside a scan) while the scan still runs.
TEST(Scan, ItsThreadsKeepNoDescriptorOfTheProcessOpen) {
  Scratch d;
  for (int i = 0; i < 400; ++i)
    d.write("f" + std::to_string(i % 40) + "/" + std::to_string(i), "x");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::promise<void> paused, closed;
  std::once_flag once;
  auto scanning = std::async(std::launch::async, [&] {
    // Called on one of the scan's threads once the walk is over: the scan waits in it.
    return Scan(d.path(), {}, {}, [&](std::string_view) {
      std::call_once(once, [&] {
        paused.set_value();
        closed.get_future().wait();
      });
      return Error();
    });
  });
  paused.get_future().wait();
  ::close(ends[1]);
  pollfd p{ends[0], POLLIN, 0};
  bool ended = ::poll(&p, 1, 10000) == 1;
  char c;
  ended = ended && ::read(ends[0], &c, 1) == 0;
  closed.set_value();
  ::close(ends[0]);
  auto got = scanning.get();
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->files.size(), 400U);
  EXPECT_TRUE(ended) << "a thread of the scan kept the pipe's writing end open";
}

TEST(Scan, RefusesWhatLooksLikeASecretUnlessIgnored) {
  struct Case {
    const char* file;
    const char* ignore;
    const char* error;  // empty: published
  } cases[] = {
      {"server.pem", "",
       "refusing to deploy server.pem: it looks like a secret. Remove it, or list it in "
       ".quilloignore"},
      {"keys/id_rsa.pub", "",
       "refusing to deploy keys/id_rsa.pub: it looks like a secret. Remove it, or list it in "
       ".quilloignore"},
      {"server.pem", "*.pem", ""},
      {"KEY.PEM", "", ""},
      // SSH keys of every common kind, not only RSA.
      {"id_ed25519", "",
       "refusing to deploy id_ed25519: it looks like a secret. Remove it, or list it in "
       ".quilloignore"},
      {"a/id_ecdsa", "",
       "refusing to deploy a/id_ecdsa: it looks like a secret. Remove it, or list it in "
       ".quilloignore"},
      {"id_ecdsa_sk", "",
       "refusing to deploy id_ecdsa_sk: it looks like a secret. Remove it, or list it in "
       ".quilloignore"},
      {"id_dsa", "",
       "refusing to deploy id_dsa: it looks like a secret. Remove it, or list it in "
       ".quilloignore"},
      {"id_ed25519", "id_*", ""},
      {"my_id_dsa.txt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Scratch d;
    d.write("index.html", "x");
    d.write(c.file, "-----BEGIN-----");
    if (*c.ignore) d.write(".quilloignore", c.ignore);
    auto got = Scan(d.path());
    if (*c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text();
    }
  }
}

// An ignore file that cannot be used must stop the scan: the files it lists would be published.
// A named pipe must not hang it, nor a link to /dev/zero fill memory.
TEST(Scan, AnIgnoreFileThatCannotBeReadStopsTheScanNamingIt) {
  struct Case {
    const char* name;
    std::function<void(const std::string& at)> make;
    const char* why;
  } cases[] = {
      {"a named pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "not a regular file (a named pipe)"},
      {"a link to /dev/zero",
       [](const std::string& at) { ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0); },
       "not a regular file (a device)"},
      {"a folder", [](const std::string& at) { std::filesystem::create_directory(at); },
       "not a regular file (a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch d;
    d.write("index.html", "x");
    d.write("secret-notes.txt", "x");
    c.make(d.at(".quilloignore"));
    auto got = Scan(d.path());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), d.at(".quilloignore") + ": " + c.why);
  }
  // A link to a readable ignore file is followed.
  Scratch d;
  d.write("index.html", "x");
  d.write("secret-notes.txt", "x");
  d.write("rules", "secret-notes.txt\n");
  ASSERT_EQ(::symlink(d.at("rules").c_str(), d.at(".quilloignore").c_str()), 0);
  auto got = Scan(d.path());
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_THAT(got->skipped, ElementsAre("secret-notes.txt"));
}

TEST(Scan, RefusesTheHomeFolder) {
  Scratch d;
  d.write("index.html", "x");
  const char* saved = std::getenv("HOME");
  std::string before = saved ? saved : "";
  ::setenv("HOME", d.path().c_str(), 1);
  auto home = Scan(d.path() + "/");
  auto below = Scan(d.path() + "/../" + std::filesystem::path(d.path()).filename().string());
  ::setenv("HOME", (d.path() + "/elsewhere").c_str(), 1);
  auto other = Scan(d.path());
  if (saved)
    ::setenv("HOME", before.c_str(), 1);
  else
    ::unsetenv("HOME");
  ASSERT_FALSE(home.has_value());
  EXPECT_EQ(home.error().text(),
            "refusing to deploy " + d.path() +
                "/: it is your home folder, which holds private files. Deploy the folder your "
                "site is built into");
  EXPECT_FALSE(below.has_value()) << "the same folder by another name";
  EXPECT_TRUE(other.has_value());
}

TEST(Scan, OnlyLeftOutFilesYieldsNoRecords) {
  Scratch d;
  d.write(".DS_Store", "x");
  d.write("dir/a", "x");
  d.write("dir/s/b", "x");
  d.write("dir/s/t/c", "x");
  d.write(".quilloignore", "dir/\n");
  auto got = Scan(d.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->files.empty());
  EXPECT_THAT(got->skipped, ElementsAre(".DS_Store", ".quilloignore", "dir/"));
  EXPECT_EQ(got->skippedCount, 5);
}

TEST(Scan, WalkErrorsEndTheScan) {
  Scratch d;
  auto missing = Scan(d.at("nope"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "open " + d.at("nope") + ": No such file or directory");

  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  d.write("ok.txt", "x");
  d.write("locked/a.txt", "x");
  ::chmod(d.at("locked").c_str(), 0);
  auto locked = Scan(d.path());
  ::chmod(d.at("locked").c_str(), 0755);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().text(), "open " + d.at("locked") + ": Permission denied");
}

TEST(Scan, FromBytesAndOpenReadTheSameContent) {
  File f = FromBytes("css/site.css", "body{}");
  EXPECT_EQ(f.SHA256, base::sha256Hex("body{}"));
  EXPECT_EQ(f.Size, 6);
  EXPECT_TRUE(f.abs.empty());
  auto r = f.open();
  ASSERT_TRUE(r.has_value());
  char buf[16];
  auto n = (*r)->read(buf, sizeof buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buf, *n), "body{}");
  EXPECT_EQ(base::encodeJSON(toJSON(f)),
            R"({"path":"css/site.css","sha256":")" + f.SHA256 + R"(","size":6})");

  File missing;
  missing.abs = "/nonexistent/file";
  auto bad = missing.open();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "open /nonexistent/file: No such file or directory");
}

// Folders are read side by side; what the scan reports must still follow the walk's order.
TEST(Scan, ThePathCheckKeepsItsFirstRefusalInPathOrder) {
  Scratch d;
  for (const char* p : {"z/setup.exe", "b.exe", "a/tool.exe", "index.html"}) d.write(p, "x");
  auto exe = [](std::string_view path) {
    return path.ends_with(".exe") ? Error::other("refused " + std::string(path)) : Error();
  };
  auto got = Scan(d.path(), {}, {}, exe);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->files.size(), 4u);
  EXPECT_EQ(got->refused.text(), "refused a/tool.exe");
  auto unchecked = Scan(d.path());
  ASSERT_TRUE(unchecked.has_value());
  EXPECT_TRUE(unchecked->refused.ok());
}

TEST(Scan, ManyFoldersReportInWalkOrderAndTheFirstSecretInThatOrderWins) {
  Scratch d;
  std::vector<std::string> wantSkipped, wantWarnings;
  for (int i = 0; i < 40; ++i) {
    std::string dir = "d" + std::to_string(100 + i);
    d.write(dir + "/page.html", "p" + std::to_string(i));
    d.write(dir + "/deep/x/y.css", "y" + std::to_string(i));
    d.write(dir + "/.draft", "x");
    d.write(dir + "/node_modules/m/i.js", "x");  // left-out folders are counted beside the walk
    d.write(dir + "/node_modules/j.js", "x");
    ASSERT_EQ(::symlink("page.html", d.at(dir + "/link").c_str()), 0);
    wantSkipped.push_back(dir + "/.draft");
    wantSkipped.push_back(dir + "/node_modules/");
    wantWarnings.push_back("skipping symlink " + dir + "/link");
  }
  std::vector<std::string> warnings;
  auto got = Scan(d.path(), [&](std::string_view w) { warnings.emplace_back(w); });
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->files.size(), 80u);
  EXPECT_EQ(got->skipped, wantSkipped);
  EXPECT_EQ(got->skippedCount, 40 * 3);
  EXPECT_EQ(warnings, wantWarnings);

  // Two secrets: the one the walk meets first is reported, and the warnings stop there.
  d.write("d139/deep/x/id_rsa", "k");
  d.write("d105/z.pem", "k");
  warnings.clear();
  auto refused = Scan(d.path(), [&](std::string_view w) { warnings.emplace_back(w); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "refusing to deploy d105/z.pem: it looks like a secret. Remove it, or list it in "
            ".quilloignore");
  EXPECT_EQ(warnings, std::vector<std::string>(
                          wantWarnings.begin(),
                          wantWarnings.begin() + 6));  // d105/link comes before d105/z.pem
}

}  // namespace
}  // namespace quillo::sitepack
