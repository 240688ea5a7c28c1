/*
 * Runs CheckFile over one table of paths it must refuse and one it must let through.
 */
#include "sitepolicy/file_policy.h"

#include <gtest/gtest.h>

namespace quillo::sitepolicy {
namespace {

TEST(CheckFile, Refused) {
  // "tool.exe. . " loses its trailing dots and blanks one by one until "tool.exe" is left.
  for (std::string path :
       {"Setup.EXE", "tool.exe.", "tool.exe ", "tool.exe. . ", "dist/app.Jar", "a/b/c.msi",
        "win\\bin\\run.bat", "x.tar.img", ".hidden.ps1", "downloads/app.apk/", "setup.Dmg",
        "lib.dll", "shortcut.lnk", "page.hta", "disk.iso", "tool.com"}) {
    Error err = CheckFile(path);
    EXPECT_EQ(err.text(), "quillo doesn't host installers or programs: " + path) << path;
    EXPECT_EQ(err.kind(), ErrorKind::other);
  }
}

TEST(CheckFile, Allowed) {
  // "notes.exe.txt" passes on its last extension, txt, and "bin.exe/readme" because only the last
  // element counts.
  for (std::string path :
       {"index.html", "notes.exe.txt", ".exe", "dist/.exe", "exe", "app/exe/", "bin.exe/readme", "",
        ".", "/", "a/", "readme.", "archive.zip", "photo.jpeg", "style.css", "exe.d/x"}) {
    EXPECT_TRUE(CheckFile(path).ok()) << '"' << path << '"';
  }
}

}  // namespace
}  // namespace quillo::sitepolicy
