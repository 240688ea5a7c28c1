// "quillo pull" against the emulator: a deployed site comes back byte for byte; the request, the
// folder rules, the renewal after a 401 and hostile archives handed out by the control surface.
#include <signal.h>
#include <zip.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads in binary so that bytes compare exactly. A file that can't be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file below `dir` with its bytes, by path relative to it.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Directories themselves are left out, so an empty folder makes no difference when two trees
    // are compared.
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = slurp(e.path());
  }
  return out;
}

// A zip written by libzip with the given entries, as bytes.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries,
                  const fs::path& scratch) {
  int err = 0;
  // ZIP_TRUNCATE lets a scratch file left by an earlier call be replaced instead of added to.
  zip_t* z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close(), so
    // `entries` has to outlive that call.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW);
  }
  // The archive reaches the disk here, so the file can't be read back any earlier.
  zip_close(z);
  return slurp(scratch);
}

// Each test starts with a copy of the example site deployed live, which the tests then pull as
// launch-notes. The site copy, the pulled folders and the runs' temporary folder all lie under
// work_, where relative targets such as "mine" also end up, because quillo() runs there.
class Pull : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    // env() points TMPDIR at this folder, so it must exist before the first run.
    fs::create_directories(tmp_);
    site_ = fs::path(work_.path()) / "site";
    // A copy, because a test may edit pages before deploying again and the example must stay as it
    // is.
    fs::copy(QUILLO_EXAMPLE_SITE, site_, fs::copy_options::recursive);
    RunResult r = quillo({"deploy", site_.string(), "--create", "--prod"});
    ASSERT_EQ(r.status, 0) << r.err;
    emu_.clearRequests();
  }

  Env env() {
    Env e = home_.env(emu_);
    e["QUILLO_TOKEN"] = emu_.defaultKey();
    // A temporary folder of their own lets expectNoTemporaryFiles() demand an empty one, with no
    // files of other programs in the way.
    e["TMPDIR"] = tmp_.string();
    return e;
  }

  RunResult quillo(std::vector<std::string> args, Env e = {}) {
    // An empty environment stands for the default one, so a run with no variables at all can't be
    // asked for here.
    if (e.empty()) e = env();
    return runQuillo(e, std::move(args), "", work_.path());
  }

  // The temporary folder of the runs holds nothing: every download went away.
  void expectNoTemporaryFiles() {
    // gtest evaluates the message only when the check fails, so the iterator is dereferenced only
    // when there is an entry to name.
    EXPECT_TRUE(fs::is_empty(tmp_)) << fs::directory_iterator(tmp_)->path();
  }

  Emulator emu_;
  Home home_;
  TempDir work_;
  // tmp_ is built from work_, so it has to be declared after it. site_ gets its value in SetUp().
  fs::path site_, tmp_ = fs::path(work_.path()) / "tmp";
};

TEST_F(Pull, BringsBackWhatTheDeploySent) {
  RunResult r = quillo({"pull", "launch-notes"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto sent = filesIn(site_);
  sent.erase("quillo.json");  // the project file configures the deploy and is not published
  auto pulled = filesIn(fs::path(work_.path()) / "launch-notes");
  // Comparing the maps catches a missing file, an extra file and a changed byte alike.
  EXPECT_EQ(pulled, sent);
  // With no folder given, the pull goes into one named after the site. The count leaves out
  // quillo.json, which was erased from `sent` above.
  EXPECT_EQ(r.out, "Pulled " + std::to_string(sent.size()) +
                       " files into ./launch-notes. Edit, then run: quillo deploy ./launch-notes "
                       "--site launch-notes\n");

  json reqs = emu_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "GET");
  EXPECT_EQ(reqs[0]["path"], "/v1/quillo/sites/launch-notes/archive");
  // Without --deploy and without an organization nothing is added to the query. The next test
  // shows both parameters.
  EXPECT_EQ(reqs[0]["query"], "");
  EXPECT_EQ(reqs[0]["headers"]["authorization"], "Bearer " + emu_.defaultKey());
  EXPECT_THAT(reqs[0]["headers"]["x-quillo-client"].get<std::string>(), StartsWith("quillo-cli/"));
  expectNoTemporaryFiles();
}

TEST_F(Pull, AnEarlierDeployInAnOrganization) {
  emu_.createUser("ann@example.com");
  std::string tenant = emu_.createOrg("pullers", {"ann@example.com"});
  Env e = env();
  e["QUILLO_TOKEN"] = emu_.createKey("ann@example.com");
  e["QUILLO_ORG"] = "pullers";
  RunResult first =
      quillo({"deploy", site_.string(), "--site", "acme-notes", "--create", "--prod", "--json"}, e);
  ASSERT_EQ(first.status, 0) << first.err;
  std::string firstID = json::parse(first.out, nullptr, false).value("deployId", "");
  ASSERT_FALSE(firstID.empty()) << first.out;
  // Kept before the page is overwritten, to compare with the first deploy's content at the end.
  std::string before = slurp(site_ / "about.html");
  std::ofstream(site_ / "about.html") << "<h1>changed</h1>";
  ASSERT_EQ(quillo({"deploy", site_.string(), "--site", "acme-notes", "--prod"}, e).status, 0);
  // Without --deploy the pull brings the live deploy, which is the second one by now.
  ASSERT_EQ(quillo({"pull", "acme-notes", "now"}, e).status, 0);
  EXPECT_EQ(slurp(fs::path(work_.path()) / "now/about.html"), "<h1>changed</h1>");

  emu_.clearRequests();
  // The option stands before the words here, and the site and folder are still found in order.
  RunResult r = quillo({"pull", "--deploy", firstID, "acme-notes", "old"}, e);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(fs::path(work_.path()) / "old/about.html"), before);
  json reqs = emu_.requests();  // the organization's lookup, then the archive
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1]["path"], "/v1/quillo/sites/acme-notes/archive");
  // The environment holds the organization's name, "pullers", while the archive request needs its
  // tenant id. That is why a lookup comes first.
  EXPECT_EQ(reqs[1]["query"], "deploy=" + firstID + "&tenant_id=" + tenant);
}

TEST_F(Pull, FolderRules) {
  fs::path dir = fs::path(work_.path()) / "mine";
  fs::create_directories(dir);
  // An empty folder needs no --force.
  ASSERT_EQ(quillo({"pull", "launch-notes", "mine"}).status, 0);

  // One file the site doesn't have and one that it does, so that --force can be seen to treat them
  // differently.
  std::ofstream(dir / "notes.txt") << "my own";
  std::ofstream(dir / "index.html") << "edited";
  RunResult refused = quillo({"pull", "launch-notes", "mine"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quillo: mine is not empty: pick another folder, or use --force\n");
  // The refusal came before any writing, so the local edit is still there.
  EXPECT_EQ(slurp(dir / "index.html"), "edited");

  RunResult forced = quillo({"pull", "--force", "launch-notes", "mine"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  // --force replaces what the archive also holds, here index.html, and leaves the rest: notes.txt
  // keeps its text. It doesn't empty the folder first.
  EXPECT_EQ(slurp(dir / "index.html"), slurp(site_ / "index.html"));
  EXPECT_EQ(slurp(dir / "notes.txt"), "my own");

  // A folder that can't be read is not taken for an empty one.
  std::ofstream(fs::path(work_.path()) / "afile") << "x";
  // Since afile is a regular file, looking up afile/sub fails with an error other than "no such
  // file", and that must not pass for a new folder.
  RunResult notDir = quillo({"pull", "launch-notes", "afile/sub"});
  EXPECT_EQ(notDir.status, 1);
  EXPECT_THAT(notDir.err, HasSubstr("cannot read the folder afile/sub"));
  expectNoTemporaryFiles();
}

TEST_F(Pull, RefusalsAndWrongArguments) {
  const std::string usage = "quillo: usage: quillo pull <site> [dir] [--deploy id] [--force]\n";
  // A deploy still in the uploading state, whose id the last case asks for.
  std::string seeded = emu_.seedDeploy("launch-notes", "uploading");
  // A site that exists but was never deployed, for the "no live deploy" case.
  ASSERT_EQ(quillo({"sites", "create", "bare-site"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"pull"}, usage},
      {{"pull", "a", "b", "c"}, usage},
      {{"pull", "launch-notes", "--bogus"}, usage},
      {{"pull", "launch-notes", ""}, usage},
      {{"pull", "missing", "x1"}, "The site \"missing\" wasn't found."},
      {{"pull", "bare-site", "x4"},
       "The site \"bare-site\" has no live deploy. Name one with --deploy."},
      {{"pull", "launch-notes", "x2", "--deploy", "nope"},
       "The deploy \"nope\" of the site \"launch-notes\" wasn't found."},
      {{"pull", "launch-notes", "x3", "--deploy", seeded},
       "is not ready, so it has no content to download."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = quillo(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(r.out, "");
  }
  // These are the targets of the four pulls that the service refused. A refusal must not leave
  // even an empty folder behind.
  for (const char* dir : {"x1", "x2", "x3", "x4"})
    EXPECT_FALSE(fs::exists(fs::path(work_.path()) / dir));
  expectNoTemporaryFiles();
}

TEST_F(Pull, HostileArchivesWriteNothingOutside) {
  fs::path scratch = fs::path(work_.path()) / "scratch.zip";
  // From here on the emulator hands out these bytes as the site's archive. The good entry comes
  // first, so it is written before the bad one is met.
  emu_.control("POST", "/_control/archive",
               {{"site", "launch-notes"},
                {"base64", base::base64Encode(
                               zipOf({{"ok.txt", "fine"}, {"../escaped.txt", "bad"}}, scratch))}});
  RunResult r = quillo({"pull", "launch-notes", "got"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillo: the zip has an unsafe path \"../escaped.txt\"; nothing more was written\n");
  // "Nothing more" is meant literally: entries written before the unsafe one stay.
  EXPECT_EQ(slurp(fs::path(work_.path()) / "got/ok.txt"), "fine");
  // From the folder got, "../escaped.txt" would land directly in work_, so that is the place to
  // look.
  EXPECT_FALSE(fs::exists(fs::path(work_.path()) / "escaped.txt"));

  // --force over a folder holding a link to elsewhere: the link is not written through.
  fs::path outside = fs::path(work_.path()) / "outside";
  fs::create_directories(outside);
  fs::path linked = fs::path(work_.path()) / "linked";
  fs::create_directories(linked);
  // The entry css/style.css would pass through this link and end up in `outside`.
  fs::create_directory_symlink(outside, linked / "css");
  emu_.control("POST", "/_control/archive", {{"site", "launch-notes"}, {"base64", ""}});
  RunResult link = quillo({"pull", "launch-notes", "linked", "--force"});
  EXPECT_EQ(link.status, 1);
  EXPECT_EQ(link.err,
            "quillo: the zip entry \"css/style.css\" would be written through the symbolic link "
            "\"css\" in the folder; nothing more was written\n");
  EXPECT_TRUE(fs::is_empty(outside));

  // A download that succeeds but carries no zip, as when something on the way answers with a page
  // of its own.
  emu_.control(
      "POST", "/_control/archive",
      {{"site", "launch-notes"}, {"base64", base::base64Encode("<html>a proxy page</html>")}});
  RunResult junk = quillo({"pull", "launch-notes", "junk"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_THAT(junk.err, StartsWith("quillo: the download is not a valid zip: "));
  expectNoTemporaryFiles();
}

TEST_F(Pull, A401RenewsTheStoredSignInOnce) {
  emu_.createUser("ann@example.com");
  Env e = env();
  e["QUILLO_TOKEN"] = emu_.createKey("ann@example.com");
  ASSERT_EQ(
      quillo({"deploy", site_.string(), "--site", "ann-notes", "--create", "--prod"}, e).status, 0);

  // The stored token says it is good for an hour, but the service has let it lapse.
  json tok = emu_.issueToken("ann@example.com", -60);
  // Gives the UTC time that many seconds from now in the form 2030-01-31T08:05:09Z, as the token
  // file holds it.
  auto in = [](int seconds) {
    std::time_t t = std::time(nullptr) + seconds;
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return std::string(buf);
  };
  fs::create_directories(home_.configDir() + "/quillo");
  // Because expires_at lies an hour ahead, the client has no cause to renew before it sends. Only
  // the service's 401 can tell it to.
  std::ofstream(home_.configDir() + "/quillo/token")
      << json({{"access_token", tok["access_token"]},
               {"refresh_token", tok["refresh_token"]},
               {"expires_at", in(3600)},
               {"refresh_expires_at", in(7200)}})
             .dump();
  // Built without QUILLO_TOKEN, so that the run uses the stored sign-in and not a key.
  Env signedIn = home_.env(emu_);
  signedIn["TMPDIR"] = tmp_.string();
  emu_.clearRequests();
  RunResult r = quillo({"pull", "ann-notes"}, signedIn);
  ASSERT_EQ(r.status, 0) << r.err;
  json reqs = emu_.requests();
  // The refused request, the renewal, then the same request again.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0]["path"], "/v1/quillo/sites/ann-notes/archive");
  EXPECT_EQ(reqs[1]["path"], "/auth/realms/quillo/protocol/openid-connect/token");
  EXPECT_EQ(reqs[2]["path"], "/v1/quillo/sites/ann-notes/archive");
  // A different header shows that the retry carried the new token and not the lapsed one.
  EXPECT_NE(reqs[2]["headers"]["authorization"], reqs[0]["headers"]["authorization"]);

  // A key is never renewed: its 401 is the service's own refusal.
  emu_.fault({{"path", "/v1/quillo/sites/ann-notes/archive"},
              {"status", 401},
              {"times", 1},
              {"body", R"({"code":16,"message":"unauthenticated"})"}});
  RunResult key = quillo({"pull", "ann-notes", "again"}, e);
  EXPECT_EQ(key.status, 1);
  EXPECT_EQ(key.err,
            "You're not signed in. Run: quillo login. Trying again won't help until you do.\n");
  expectNoTemporaryFiles();
}

// An interrupt while the archive downloads ends the run and takes the temporary file with it.
TEST_F(Pull, AnInterruptedDownloadLeavesNoTemporaryFile) {
  // The answer is held back for 20 seconds, which leaves time to interrupt the run while it waits.
  emu_.fault({{"path", "/v1/quillo/sites/launch-notes/archive"}, {"delayMs", 20000}});
  Background run(env(), {"pull", "launch-notes", (fs::path(work_.path()) / "interrupted").string()},
                 work_.path());

  // The download has begun once the request has reached the service (the temporary file is made
  // just before it is sent).
  bool begun = false;
  // Up to 500 rounds with 20 ms of sleep, so about 10 seconds of waiting, well inside the 20
  // second delay.
  for (int i = 0; i < 500 && !begun; ++i) {
    for (const json& req : emu_.requests())
      begun = begun || req["path"] == "/v1/quillo/sites/launch-notes/archive";
    if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Not an ASSERT: the process started above must still be signalled and waited for when this
  // fails.
  EXPECT_TRUE(begun) << "the download did not begin";
  // Without a file here before the signal, the empty folder at the end would prove nothing.
  EXPECT_FALSE(fs::is_empty(tmp_));
  run.signal(SIGINT);
  RunResult r = run.wait();
  // The process has to end by the signal itself, not with an exit status, so that a caller can
  // tell it was interrupted.
  EXPECT_EQ(r.signal, SIGINT) << r.status << r.err;
  expectNoTemporaryFiles();
}

}  // namespace
}  // namespace quillo::e2e
