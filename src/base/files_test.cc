#include "base/files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillo::base
