// Helpers of the package's tests: a scratch folder that goes away, files written into it, and a
// private folder for pack files so that a test can check that none is left behind.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillo::sitepack::testing {

class Scratch {
 public:
  // Under /dev/shm when it exists (big pack tests stay off the disk), else the temporary folder.
  Scratch() {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/quillo-sitepack-test-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return root_; }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

  // Writes `content` at the relative path, creating its folders.
  void write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = at(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // The names in a folder of the scratch space, sorted.
  std::vector<std::string> list(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(at(rel))) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string root_;
};

// A fresh folder of `s` for pack files, so that a test can see what is left in it.
inline std::string privateTmp(const Scratch& s) {
  std::string dir = s.at("tmp");
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace quillo::sitepack::testing
