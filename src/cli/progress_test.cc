#include "cli/progress.h"

#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli.h"

namespace quillo::cli {
namespace {

TEST(Progress, LineNamesFilesAndBytes) {
  EXPECT_EQ(progressLine(10240, 10240, 3, 3), "Uploading 3/3 files, 10 KB / 10 KB");
  EXPECT_EQ(progressLine(0, 1536, 0, 4), "Uploading 0/4 files, 0 B / 1.5 KB");
}

TEST(Progress, DrawsAtMostTenTimesASecondPlusTheEndAndErasesItself) {
  std::ostringstream out;
  auto t = std::chrono::steady_clock::time_point{};
  auto h = progressTo(out, true, [&] { return t; });
  ASSERT_TRUE(h.callback);
  int draws = 0;
  for (int i = 0; i <= 100; ++i) {  // a snapshot every 10 ms for one second
    std::string before = out.str();
    h.callback({i * 100, 10000, i / 25, 4});
    if (out.str() != before) ++draws;
    t += std::chrono::milliseconds(10);
  }
  EXPECT_EQ(draws, 11);  // 0, 100, ..., 900 ms, then the completing snapshot at 1000 ms
  std::string s = out.str();
  const std::string last = "\r\x1b[2KUploading 4/4 files, 9.8 KB / 9.8 KB";
  ASSERT_GE(s.size(), last.size());
  EXPECT_EQ(s.substr(s.size() - last.size()), last);
  EXPECT_EQ(s.find('\n'), std::string::npos);
  h.close();
  EXPECT_EQ(out.str().substr(s.size()), "\r\x1b[2K");
}

TEST(Progress, NothingWhenNotShownOrNothingDrawn) {
  std::ostringstream out;
  auto hidden = progressTo(out, false);
  EXPECT_FALSE(hidden.callback);
  hidden.close();
  auto shown = progressTo(out, true);
  shown.close();  // nothing was drawn, so nothing to erase
  EXPECT_EQ(out.str(), "");

  // A writer that is not the process's own terminal gets no callback, nor does --json.
  cli c;
  std::ostringstream w;
  c.out = &w;
  c.outFd = -1;
  EXPECT_FALSE(progress(c, w, false).callback);
  EXPECT_FALSE(progress(c, w, true).callback);
}

}  // namespace
}  // namespace quillo::cli
