/*
 * Checks where a saved plan is stored and how it is written and read back. The path test covers
 * the choice between the current folder and the user's cache. The file tests encode a savedPlan,
 * check its text and decode it again, then compare the encoder with one that builds a JSON tree.
 */
#include "cli/plan.h"

#include <gtest/gtest.h>

namespace quillo::cli {
namespace {

// Inside the deployed folder the plan would lie among the files to deploy, so it moves to the
// cache; without a cache it stays in the current folder after all. "dist-old" only shares leading
// text with "dist" and must not count as inside it.
TEST(PlanPath, CurrentFolderUnlessInsideTheDeployedOne) {
  std::optional<std::filesystem::path> cache = "/home/u/.cache";
  struct Case {
    const char* dir;
    const char* cwd;
    bool withCache;
    const char* want;
  } cases[] = {
      {"/w/site/dist", "/w/site", true, "/w/site/.quillo/plan.json"},
      {"/w/site/dist", "/elsewhere", true, "/elsewhere/.quillo/plan.json"},
      {"/w/site/dist", "/w/site/dist", true, "/home/u/.cache/quillo/plan.json"},
      {"/w/site/dist", "/w/site/dist/sub", true, "/home/u/.cache/quillo/plan.json"},
      {"/w/site/dist", "/w/site/dist", false, "/w/site/dist/.quillo/plan.json"},
      {"/w/site/dist", "/w/site/dist-old", true, "/w/site/dist-old/.quillo/plan.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planPath(c.dir, c.cwd, c.withCache ? cache : std::nullopt), c.want)
        << c.dir << " from " << c.cwd;
  }
}

TEST(PlanFile, WrittenIndentedAndReadBack) {
  savedPlan p;
  p.CreatedAt = "2027-01-15T09:30:00.25+01:00";
  p.Fingerprint = "fp-1";
  p.Input.Dir = "/w/site";
  p.Input.Site = "docs";
  p.Input.Live = true;
  p.Input.Message = "a <b> & c";
  p.Input.Settings = R"({"spa":true})";
  p.Files = {sitepack::FromBytes("index.html", "hi")};
  std::string text = encodePlan(p);
  // rfind from position 0 tests for a prefix. The version is 1 although the test never sets it.
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"createdAt\": ", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\\u003cb\\u003e \\u0026 c"), std::string::npos);
  // The settings text is embedded as a JSON object, not as a quoted string.
  EXPECT_NE(text.find("\"settings\": {\n      \"spa\": true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"files\": [\n    {\n      \"path\": \"index.html\""), std::string::npos);

  auto back = decodePlanFile(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Version, 1);
  EXPECT_EQ(back->Fingerprint, "fp-1");
  EXPECT_EQ(back->Input.Dir, "/w/site");
  EXPECT_EQ(back->Input.Message, "a <b> & c");
  EXPECT_TRUE(back->Input.Live);

  // Another version still decodes, even without a file list, so the number can be read; a version
  // that is text fails.
  auto v2 = decodePlanFile(R"({"version": 2, "fingerprint": "x", "input": {}})");
  ASSERT_TRUE(v2.has_value());
  EXPECT_EQ(v2->Version, 2);
  EXPECT_FALSE(decodePlanFile("[1]").has_value());
  EXPECT_FALSE(decodePlanFile("{\"version\": \"one\"}").has_value());
}

// The file as the JSON tree writes it: the plan's list is written straight to text instead, and
// must come out the same, byte for byte, for every kind of path.
TEST(PlanFile, SameBytesAsTheTreeEncoder) {
  savedPlan p;
  p.CreatedAt = "2027-01-15T09:30:00Z";
  p.Fingerprint = "fp \"2\"";
  p.Input.Dir = "/w/caf\xc3\xa9";
  p.Input.Site = "docs";
  p.Input.Emails = {"a@x.io"};
  for (const char* path : {"a.txt", "a/b \"c\".html", "tab\t\x01\\", "<&>", "\xff\xc3"}) {
    p.Files.push_back(sitepack::FromBytes(path, path));
  }
  // The keys must be added in the order of the file, or the bytes would differ.
  auto tree = [](const savedPlan& sp) {
    base::Json j = base::Json::object();
    j["version"] = sp.Version;
    j["createdAt"] = sp.CreatedAt;
    j["fingerprint"] = sp.Fingerprint;
    j["input"] = config::toJSON(sp.Input);
    base::Json files = base::Json::array();
    for (const auto& f : sp.Files) files.push_back(sitepack::toJSON(f));
    j["files"] = std::move(files);
    return base::encodeJSONIndent(j);
  };
  EXPECT_EQ(encodePlan(p), tree(p));
  // An empty list has its own layout and is compared separately.
  p.Files.clear();
  EXPECT_EQ(encodePlan(p), tree(p));
}

}  // namespace
}  // namespace quillo::cli
