/*
 * Runs small standard programs through runProcess and startDetached and checks what comes back.
 * The cases cover verbatim arguments, separate output streams, exit statuses, input larger than a
 * pipe and a changed working folder. Failed starts must come back as errors.
 */
#include "base/process.h"

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

TEST(Process, RunsWithoutShellAndCapturesBothStreams) {
  // A shell would expand "$HOME" and split on the blank; the program must see both verbatim.
  auto r = runProcess({"printf", "%s|%s", "$HOME a", ";echo x"});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->out, "$HOME a|;echo x");

  auto sh = runProcess({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(sh.has_value());
  EXPECT_EQ(sh->status, 3);
  EXPECT_EQ(sh->out, "out\n");
  EXPECT_EQ(sh->err, "err\n");
}

TEST(Process, FeedsInputAndUsesWorkingFolder) {
  std::string big(200000, 'x');  // larger than a pipe holds, so writing and reading interleave
  auto r = runProcess({"cat"}, {.cwd = "", .input = big});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), big.size());

  auto pwd = runProcess({"pwd"}, {.cwd = "/", .input = std::nullopt});
  ASSERT_TRUE(pwd.has_value());
  EXPECT_EQ(pwd->out, "/\n");
}

TEST(Process, ChildThatIgnoresInputDoesNotEndUs) {
  // `true` exits without reading, and 1 MiB is more than a pipe holds by default, so a write meets
  // a closed pipe. The status must still be the child's own 0.
  auto r = runProcess({"true"}, {.cwd = "", .input = std::string(1 << 20, 'x')});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
}

TEST(Process, MissingProgramIsAnError) {
  auto r = runProcess({"/nonexistent/quillo-no-such-program"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text().find("couldn't start /nonexistent/quillo-no-such-program"),
            std::string::npos);
  EXPECT_FALSE(startDetached({"/nonexistent/quillo-no-such-program", "x"}).ok());
  // An empty argv is refused before anything is spawned, as there is no argv[0].
  EXPECT_FALSE(runProcess({}).has_value());
}

TEST(Process, DetachedReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  // The child sleeps for 2 seconds, so a call that waited for it would miss the 1 second limit.
  ASSERT_TRUE(startDetached({"sleep", "2"}).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace quillo::base
