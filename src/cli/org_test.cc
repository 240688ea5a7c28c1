/*
 * Checks stripOrg with a table of command lines, each with the words that should remain and the
 * organization that should be found.
 */
#include <gtest/gtest.h>

#include "cli/cli.h"

namespace quillo::cli {
namespace {

TEST(StripOrg, Table) {
  using W = std::vector<std::string>;
  // In the last row "--site" gets no special treatment: "--org" after it is still taken as the
  // option, with "a" as its value, leaving "--site b".
  struct Case {
    W in, rest;
    std::string org;
  } cases[] = {
      {{"sites", "ls", "--org", "acme"}, {"sites", "ls"}, "acme"},
      {{"--org", "acme", "--org", "beta", "sites", "ls"}, {"sites", "ls"}, "beta"},
      {{"deploy", "--org=acme", "dist"}, {"deploy", "dist"}, "acme"},
      {{"deploy", "--org=", "dist"}, {"deploy", "dist"}, ""},
      {{"deploy", "--org", "-x"}, {"deploy"}, "-x"},
      {{"deploy", "--org"}, {"deploy", "--org"}, ""},  // last word: an ordinary word
      {{"deploy", "-org", "a"}, {"deploy", "-org", "a"}, ""},
      {{"--site", "--org", "a", "b"}, {"--site", "b"}, "a"},
  };
  for (const auto& c : cases) {
    auto [rest, org] = stripOrg(c.in);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(org, c.org);
  }
}

}  // namespace
}  // namespace quillo::cli
