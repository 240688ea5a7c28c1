/*
 * Checks that siteNotFound finds a refusal through its wrapper, replaces the message alone and
 * quotes the site name.
 */
#include "deploy/not_found.h"

#include <gtest/gtest.h>

namespace quillo::deploy {
namespace {

TEST(SiteNotFound, RewordsTheWrappedRefusalAndKeepsItsSupportLine) {
  HttpError h{404, "Not found.", "QLX-404", "R1", ""};
  Error wrapped = Error::wrap("deploy: " + h.msg, Error::http(h));
  Error e = siteNotFound(wrapped, "a\"b");
  ASSERT_NE(e.findHTTP(), nullptr);
  EXPECT_EQ(e.findHTTP()->msg,
            "The site \"a\\\"b\" wasn't found. Add --create to make it, or run `quillo init`.");
  EXPECT_EQ(e.findHTTP()->code, 404);
  EXPECT_EQ(e.findHTTP()->Detail(), "code QLX-404, reference R1");
  Error other = Error::other("x");
  // An error with no HTTP refusal inside must come back as the same error, not a reworded one.
  EXPECT_TRUE(siteNotFound(other, "a").is(other));
}

}  // namespace
}  // namespace quillo::deploy
