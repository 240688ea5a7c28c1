/*
 * Checks two helpers on values held in memory: the search of a page for a root address outside its
 * mount, and the JSON form of a deploy result before and after optional fields are filled.
 */
#include "cli/deploy.h"

#include <gtest/gtest.h>

namespace quillo::cli {
namespace {

TEST(OutsidePrefix, FirstRootAddressOutsideTheMount) {
  struct Case {
    const char* html;
    // Empty when nothing is reported: other hosts, a bare "/" and an unclosed quote are passed
    // over. "/app10/x.png" is reported, as sharing the letters of "app1" is not enough.
    const char* want;
  } cases[] = {
      {R"(<script src="/app1/main.js"></script><link href='/app1'>)", ""},
      {R"(<a href="//cdn.example.com/x.js"></a><img src="/logo.png">)", "/logo.png"},
      {R"(<a href="https://x.io/a"></a><a href="/"></a><a href=""></a>)", ""},
      {R"(<link href="/app1/a.css"><script src='/assets/app.js'></script>)", "/assets/app.js"},
      {R"(<img src="/app10/x.png">)", "/app10/x.png"},
      {R"(<img src="/broken)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(outsidePrefix(c.html, "app1"), c.want) << c.html;
}

TEST(DeployResult, EmptyAddressesAndGitLeftOut) {
  deployResult r;
  r.DeployID = "d1";
  r.Site = "s";
  r.Files = 3;
  r.Uploaded = 1;
  r.Reused = 2;
  r.Bytes = 10;
  base::Json j = toJSON(r);
  // Compared as text, so field order counts too; zeros and false are still written.
  EXPECT_EQ(base::encodeJSON(j),
            R"({"deployId":"d1","site":"s","activated":false,"files":3,"uploaded":1,"reused":2,)"
            R"("skipped":0,"bytes":10,"uploadedBytes":0})");
  r.URL = "https://s.example";
  r.Branch = "main";
  j = toJSON(r);
  EXPECT_EQ(j["url"], "https://s.example");
  EXPECT_EQ(j["branch"], "main");
  EXPECT_FALSE(j.contains("commit"));
}

}  // namespace
}  // namespace quillo::cli
