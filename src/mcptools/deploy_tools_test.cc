/*
 * Checks inline file decoding on its own, then runs plan and deploy against a fake API that
 * answers or refuses by method and path and records the calls it gets. The fixture starts in
 * hosted mode with a token that is not cancelled, and the local-folder test switches the mode and
 * sets the callbacks. The tests look at the recorded request bodies as well as the results, so
 * they pin both what is sent and what is reported.
 */
#include "mcptools/deploy_tools.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "api/fake_api_test.h"
#include "base/encoding.h"

namespace quillo::mcptools {
namespace {

using api::fakeAPI;
using base::Json;

// The default empty encoding stands for one left out of the call, which inlineFiles treats as
// UTF-8 text.
InlineFile text(std::string path, std::string content, std::string encoding = "") {
  return InlineFile{std::move(path), std::move(content), std::move(encoding)};
}

TEST(InlineFiles, RefusesWhatMayNotBeDeployedOrDecoded) {
  // One file above kMaxInlineFiles. Each gets its own path, so the count is the only rule the list
  // breaks.
  std::vector<InlineFile> tooMany(2001, text("a.html", "x"));
  for (size_t i = 0; i < tooMany.size(); ++i) tooMany[i].path = "f" + std::to_string(i) + ".html";
  // The accepted cases show that the encoding name ignores letter case and that bytes which are
  // not UTF-8 pass as base64. The length 6 given for the PNG bytes keeps the zero byte inside the
  // string, which would otherwise end it.
  struct Case {
    std::vector<InlineFile> files;
    const char* error;  // empty: accepted
  } cases[] = {
      {{}, "files is empty: send at least index.html"},
      {tooMany, "too many files (2001): at most 2000 per call"},
      {{text("index.html", "<h1>hi</h1>"), text("a.css", "x", "UTF-8"), text("b.css", "y", "Utf8")},
       ""},
      {{text("logo.png", base::base64Encode(std::string("\x89PNG\0\xff", 6)), "base64")}, ""},
      {{text("a.bin", "00ff", "hex")}, "a.bin: unknown encoding \"hex\": use utf8 or base64"},
      {{text("a.txt", "caf\xe9")},
       "a.txt: content is not valid utf-8; send it with encoding base64"},
      {{text("a.bin", "!!!", "base64")},
       "a.bin: bad base64: it must be standard base64 with \"=\" padding"},
      {{text("index.html", "a"), text("index.html", "a")}, "index.html is listed twice"},
      {{text("/index.html", "a")},
       "bad path \"/index.html\": use a relative path with forward slashes, like css/site.css"},
      {{text("a/.env", "a")},
       "a/.env: \".env\" is never deployed (dotfiles, node_modules and config files stay out)"},
  };
  for (const auto& c : cases) {
    auto got = inlineFiles(c.files);
    if (*c.error == '\0') {
      EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().text());
    } else {
      // Stops here on an unexpected success, because error() may only be read from a failed
      // result. The sentence is then compared whole, so a changed word fails the test.
      ASSERT_FALSE(got.has_value()) << c.error;
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
  // An installer is refused by the file-kind policy, whose sentence passes unchanged.
  auto exe = inlineFiles({text("setup.exe", "MZ")});
  ASSERT_FALSE(exe.has_value());
  // Looks only for the file name, so the policy can be reworded without breaking this test.
  EXPECT_NE(exe.error().text().find("setup.exe"), std::string::npos) << exe.error().text();
}

TEST(InlineFiles, TenMegabytesPassAndOneByteMoreFails) {
  // Half the limit is 5242880 bytes. Sent as base64 it takes 6990508 characters, so the two files
  // together exceed the limit as sent and pass only because decoded bytes are counted.
  const int64_t half = kMaxInlineBytes / 2;
  std::vector<InlineFile> exact = {
      text("a.txt", std::string(half, 'a')),
      text("b.bin", base::base64Encode(std::string(half, 'b')), "base64")};
  auto got = inlineFiles(exact);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // Size and hash must describe the decoded bytes, not the base64 text. Index 1 is b.bin because
  // the order of the input is kept.
  EXPECT_EQ((*got)[1].Size, half);
  EXPECT_EQ((*got)[1].SHA256, base::sha256Hex(std::string(half, 'b')));
  exact.push_back(text("c.txt", "c"));
  EXPECT_EQ(inlineFiles(exact).error().text(), "too much content: at most 10 MB per call");
}

// The options point at the fixture's own fake API, so both live exactly as long as one test.
class DeployTools : public ::testing::Test {
 protected:
  DeployTools() {
    o.API = &api;
    o.Hosted = true;
  }
  const std::string planPath = "/v1/quillo/sites/s/deploys:plan";
  const std::string beginPath = "/v1/quillo/sites/s/deploys";
  // 11 and 1 bytes, which is where the total of 12 in the deploy test comes from.
  const std::vector<InlineFile> files = {text("index.html", "<h1>hi</h1>"), text("a.css", "x")};
  fakeAPI api;
  Options o;
  net::Client hc;
  mcp::CancelToken never;
};

TEST_F(DeployTools, PlanSendsOnlyFilesLiveAndCreateAndReportsTheAnswer) {
  // Some counts arrive as JSON strings, like "12", and must still come out as the number 12. The
  // problems and warnings are left out on purpose, to show that they are reported as empty lists.
  api.answer("POST", planPath, Json::parse(R"({"siteExists":true,"liveDeployId":"d1",
      "files":{"addedCount":1,"changedCount":2,"removedCount":3},"fileCount":"2","totalBytes":"12",
      "uploadBytes":1,"accessBefore":{"mode":"MODE_PUBLIC"},"accessAfter":{"mode":"MODE_MEMBERS"},
      "homePage":"index.html","goesLive":true,"plan":"free"})"));
  // The flags of deployArgs are create, then prod, so this plans a live deploy to a site that must
  // already exist.
  auto got = plan(o, deployArgs{"s", false, true, ""}, "", files, never);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  auto sent = api.to("POST", planPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["live"], true);
  EXPECT_EQ(sent[0].body["create"], false);
  EXPECT_EQ(sent[0].body["files"].size(), 2u);
  // Exactly three keys, so an access rule or serving setting that slipped into the request would
  // fail here.
  EXPECT_EQ(sent[0].body.size(), 3u) << sent[0].body.dump();
  EXPECT_EQ(base::encodeJSON(planOutRecord().encode(*got)),
            R"({"site":"s","siteExists":true,"liveDeployId":"d1","goesLive":true,"added":1,)"
            R"("changed":2,"removed":3,"files":2,"totalBytes":12,"uploadBytes":1,)"
            R"("accessBefore":"public","accessAfter":"org","homePage":"index.html","plan":"free",)"
            R"("problems":[],"warnings":[]})");
}

TEST_F(DeployTools, PlanOfAMissingSiteAsksForCreate) {
  api.refuse("POST", planPath, 404);
  EXPECT_EQ(plan(o, deployArgs{"s", false, false, ""}, "", files, never).error().text(),
            "no site named \"s\": pass create=true to make it");
  // In hosted mode there is no folder to take a name from, so an empty site fails in resolve,
  // before any request.
  EXPECT_EQ(plan(o, deployArgs{"", false, false, ""}, "", files, never).error().text(),
            "site is required");
}

TEST_F(DeployTools, ADeployWithProblemsChangesNothing) {
  api.answer("POST", planPath, Json::parse(R"({"problems":["over quota","too many sites"]})"));
  EXPECT_EQ(deploy(o, hc, deployArgs{"s", true, false, ""}, "", files, never).error().text(),
            "not deployed: over quota; too many sites");
  // The call allows the site to be created, yet the plan request is the only one made.
  EXPECT_EQ(api.calls.size(), 1u);
}

TEST_F(DeployTools, CreatingATakenNameIsWorded) {
  api.answer("POST", planPath, Json::parse(R"({"siteExists":false})"));
  api.refuse("POST", "/v1/quillo/sites", 409);
  EXPECT_EQ(deploy(o, hc, deployArgs{"s", true, false, ""}, "", files, never).error().text(),
            "the site name \"s\" is already taken by someone else: pick another");
  // The two empty parts of the create request are left out of the body, so only the name is sent.
  EXPECT_EQ(api.to("POST", "/v1/quillo/sites")[0].body, Json::parse(R"({"name":"s"})"));
}

TEST_F(DeployTools, ContentTheServiceHoldsIsNotSentAndTheMessageIsCut) {
  // 1023 bytes, then a two-byte character across the limit, then more.
  std::string message = std::string(1023, 'm') + "\xc3\xa9" + std::string(5, 'x');
  api.answer("POST", planPath, Json::parse(R"({"siteExists":true})"));
  // Without a list of missing hashes nothing is uploaded, so the HTTP client goes unused. The
  // slash in the id shows that it is escaped as %2F in the finish path while the result keeps it
  // as it came.
  api.answer("POST", beginPath, Json::parse(R"({"deployId":"d/7"})"));
  api.answer("POST", "/v1/quillo/sites/s/deploys/d%2F7:finish",
             Json::parse(R"({"deploy":{"previewUrl":"https://p.example/d7/"},
                             "site":{"url":"https://s.example/"}})"));
  auto got = deploy(o, hc, deployArgs{"s", false, false, message}, "", files, never);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  auto begin = api.to("POST", beginPath);
  ASSERT_EQ(begin.size(), 1u);
  // The two-byte character fills bytes 1024 and 1025, so the cut at 1024 would split it and it is
  // dropped whole.
  EXPECT_EQ(begin[0].body["message"], std::string(1023, 'm'));
  EXPECT_EQ(begin[0].body["sourceRef"], "");
  EXPECT_EQ(api.to("POST", "/v1/quillo/sites/s/deploys/d%2F7:finish")[0].body,
            Json::parse(R"({"activate":false,"chunkSha256":null})"));
  // There is no url field because the deploy is a preview, while the zero counts are still written
  // out.
  EXPECT_EQ(base::encodeJSON(deployOutRecord().encode(*got)),
            R"({"deployId":"d/7","site":"s","live":false,"previewUrl":"https://p.example/d7/",)"
            R"("files":2,"uploaded":0,"bytes":12,"uploadedBytes":0})");
}

TEST_F(DeployTools, ALocalFolderTakesItsSiteAndMessageFromTheCallbacks) {
  // The process id keeps test runs that happen at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("mcptools-" + std::to_string(::getpid()));
  // The subfolder holds no file, so it adds nothing to the outer deploy and serves below as a
  // folder with nothing to deploy.
  std::filesystem::create_directories(dir / "empty");
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the scan reads it.
  std::ofstream(dir / "index.html") << "<h1>local</h1>";
  o.Hosted = false;
  std::string asked;
  o.SiteFromDir = [&](const std::string& d) {
    asked = d;
    return std::string("s");
  };
  o.MessageFor = [](const std::string&) {
    // A commit subject in another encoding: its bad byte is dropped before it is sent.
    return std::pair<std::string, std::string>{"Fix\xe9 (main) [uncommitted changes]", "abc+dirty"};
  };
  api.answer("POST", planPath, Json::parse(R"({"siteExists":true})"));
  api.answer("POST", beginPath, Json::parse(R"({"deployId":"d1"})"));
  api.answer("POST", "/v1/quillo/sites/s/deploys/d1:finish",
             Json::parse(R"({"site":{"url":"https://s.example/"}})"));
  // The site is left empty so that the name must come from SiteFromDir, and prod is set so that
  // the result carries the site's address.
  auto got = deploy(o, hc, deployArgs{"", false, true, ""}, dir.string(), {}, never);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(asked, dir.string());
  EXPECT_EQ(got->url, "https://s.example/");
  EXPECT_TRUE(got->live);
  auto begin = api.to("POST", beginPath);
  EXPECT_EQ(begin[0].body["message"], "Fix (main) [uncommitted changes]");
  EXPECT_EQ(begin[0].body["sourceRef"], "abc+dirty");

  // A message given in the call wins over the folder's commit.
  EXPECT_TRUE(
      deploy(o, hc, deployArgs{"s", false, false, "mine"}, dir.string(), {}, never).has_value());
  // Index 1 is the begin request of the second deploy, since the fake keeps the calls of both.
  EXPECT_EQ(api.to("POST", beginPath)[1].body["message"], "mine");

  EXPECT_EQ(plan(o, deployArgs{"s", false, false, ""}, (dir / "empty").string(), {}, never)
                .error()
                .text(),
            "no files to deploy in " + (dir / "empty").string());
  EXPECT_EQ(plan(o, deployArgs{"s", false, false, ""}, "", {}, never).error().text(),
            "dir is required");
  // A callback that finds no name returns an empty string, which must end in the same error as
  // having no callback.
  o.SiteFromDir = [](const std::string&) { return std::string(); };
  EXPECT_EQ(plan(o, deployArgs{}, dir.string(), {}, never).error().text(), "site is required");

  mcp::CancelToken cancelled;
  cancelled.cancel();
  size_t before = api.calls.size();
  // Only the failure is checked and not its text, because the scan may notice the cancel before
  // plan does.
  EXPECT_FALSE(plan(o, deployArgs{"s", false, false, ""}, dir.string(), {}, cancelled).has_value());
  EXPECT_EQ(api.calls.size(), before) << "a cancelled call sends nothing";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillo::mcptools
