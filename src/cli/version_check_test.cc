/*
 * Pins down the update check piece by piece: which command lines and environments allow the
 * notice, what the cache file holds and how damaged contents read back, and how the answers of a
 * release server become a version or an error text. Table rows go through one function each and
 * name themselves in the failure message. Cache cases work in a temporary folder of their own, and
 * server cases send real HTTP requests to a loopback listener whose answer is set before each
 * request. The background thread and its finishing action are not run here.
 */
#include "cli/version_check.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"

namespace quillo::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(NoticeWanted, RulesOfTheCommandLineAndTheEnvironment) {
  const environment plain;
  environment ci, off;
  ci.ci = true;
  off.noUpdateCheck = true;
  struct Case {
    std::vector<std::string> args;
    // Held by reference, so the environments must be declared before the table and outlive it.
    const environment& env;
    bool dev;
    bool want;
  };
  const Case cases[] = {
      {{"sites", "ls"}, plain, false, true},
      {{"deploy", "dist", "--json=false"}, plain, false, true},
      {{"deploy", "--site", "a", "--json"}, plain, false, false},
      {{"sites", "ls", "--json=true"}, plain, false, false},
      {{}, plain, false, false},
      {{"-h"}, plain, false, false},
      {{"help", "deploy"}, plain, false, false},
      {{"--help"}, plain, false, false},
      {{"mcp"}, plain, false, false},
      {{"update", "--check"}, plain, false, false},
      {{"version"}, plain, false, false},
      {{"--version"}, plain, false, false},
      {{"sites", "update"}, plain, false, true},  // only the first word switches it off
      {{"sites", "ls"}, plain, true, false},      // a development build
      {{"sites", "ls"}, off, false, false},
      {{"sites", "ls"}, ci, false, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(noticeWanted(c.args, c.env, c.dev), c.want)
        << "args: " << line << " dev=" << c.dev << " off=" << c.env.noUpdateCheck
        << " ci=" << c.env.ci;
  }
}

// The variables as the environment reads them: QUILLO_NO_UPDATE_CHECK switches the notice off
// only when it is exactly "1"; CI does with any non-empty value.
TEST(NoticeWanted, VariablesReadFromTheProcess) {
  const char* names[] = {"QUILLO_NO_UPDATE_CHECK", "CI"};
  // An unset variable is saved as nullopt, apart from an empty one, so that the end of the test
  // can unset it again instead of leaving it set to empty text.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved[n] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }
  struct Case {
    const char* name;
    const char* value;
    bool quiet;
  };
  const Case cases[] = {
      {"QUILLO_NO_UPDATE_CHECK", "1", true},
      {"QUILLO_NO_UPDATE_CHECK", "true", false},
      {"QUILLO_NO_UPDATE_CHECK", "0", false},
      {"QUILLO_NO_UPDATE_CHECK", "", false},
      {"CI", "true", true},
      {"CI", "0", true},
      {"CI", "", false},
  };
  for (const auto& c : cases) {
    // Both variables are cleared for each row, because either may be set on the machine running
    // the test. With a leftover CI, the row QUILLO_NO_UPDATE_CHECK=0 would come out quiet for the
    // wrong reason.
    for (const char* n : names) ::unsetenv(n);
    ::setenv(c.name, c.value, 1);
    EXPECT_EQ(noticeWanted({"sites", "ls"}, environment::fromProcess(), false), !c.quiet)
        << c.name << "=" << c.value;
  }
  // A failed EXPECT does not leave the test, so the loop above still reaches this restore and
  // later tests in the process see the variables they started with.
  for (const auto& [n, v] : saved) {
    if (v) {
      ::setenv(n.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(n.c_str());
    }
  }
}

class Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's folder.
    // Whatever an earlier process with the same id left behind is removed next, and an absent
    // folder is no error there.
    dir_ = fs::temp_directory_path() / ("quillo-cache-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Cache, WrittenWholeAndReadBack) {
  // Neither folder of this path exists yet, so the write has to create both levels itself.
  fs::path file = dir_ / "quillo" / "update.json";
  // The half second and the +01:00 offset are there to show that the file keeps the time as given,
  // neither cut to whole seconds nor turned into UTC.
  auto when = base::Time::parseRFC3339("2026-12-31T10:15:00.5+01:00");
  ASSERT_TRUE(when);
  ASSERT_TRUE(writeCache(file, {*when, "0.0.17"}).ok());
  EXPECT_EQ(*base::readFile(file),
            R"({"checked":"2026-12-31T10:15:00.5+01:00","latest":"0.0.17"})");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
  updateCache back = readCache(file);
  EXPECT_TRUE(back.Checked.equal(*when));
  EXPECT_EQ(back.Latest, "0.0.17");
  // Only the file itself is left in the folder: no temporary file of the write.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Cache, MissingOrBrokenFilesGiveAnEmptyRecord) {
  fs::create_directories(dir_);
  // The rows go from text that is not JSON, over JSON that is not an object, to fields of the
  // wrong type and times that do not read. A well-formed "latest" does not survive a bad
  // "checked": the row with "yesterday" must lose its 0.0.17 as well.
  const std::string broken[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"checked":5,"latest":"0.0.17"})",
      R"({"latest":["0.0.17"]})",
      R"({"checked":"yesterday","latest":"0.0.17"})",
      R"({"checked":"","latest":"0.0.17"})",
  };
  for (const auto& text : broken) {
    ASSERT_TRUE(base::writeFileAtomic(dir_ / "update.json", text, 0644).ok());
    updateCache rec = readCache(dir_ / "update.json");
    EXPECT_TRUE(rec.Checked.isZero()) << text;
    EXPECT_EQ(rec.Latest, "") << text;
  }
  EXPECT_TRUE(readCache(dir_ / "absent.json").Checked.isZero());
  // No check time at all is not broken: the check is due, and what was found is kept.
  ASSERT_TRUE(base::writeFileAtomic(dir_ / "update.json", R"({"latest":"0.0.9"})", 0644).ok());
  updateCache rec = readCache(dir_ / "update.json");
  EXPECT_TRUE(rec.Checked.isZero());
  EXPECT_EQ(rec.Latest, "0.0.9");
}

// A loopback server answering /latest with a body, or a status, set by the test.
class LatestServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs on the server's thread and reads the two members afresh for each request, so a test
    // changes them only while no request is under way.
    srv_.Get("/latest", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(body_, "text/plain");
    });
    srv_.set_keep_alive_max_count(1);            // no idle connection holds up stop()
    port_ = srv_.bind_to_any_port("127.0.0.1");  // bound: requests wait for the listener
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }
  void TearDown() override {
    // Stopping makes the listen call return, which lets the join finish. The join has to happen
    // before the fixture goes, since destroying a joinable std::thread ends the process.
    srv_.stop();
    thread_.join();
  }
  httplib::Server srv_;
  std::thread thread_;
  int port_ = 0;
  std::string base_;
  int status_ = 200;
  std::string body_;
  net::Client hc_;
};

TEST_F(LatestServer, AnswersThatAreAndAreNotVersions) {
  struct Case {
    int status;
    std::string body;
    std::string want;  // the version, or the error text after the base address
  };
  // The two long rows sit on the 64-byte limit: 6 bytes of version plus 58 blanks fill it exactly,
  // and "0.0.17-" takes 7 bytes, which leaves room for 57 of the 70 letters.
  const Case cases[] = {
      {200, "0.0.17\n", "0.0.17"},
      {200, "  1.20.3 \r\n", "1.20.3"},
      // Cut at 64 bytes, then trimmed: what lies beyond the cut is never seen.
      {200, "0.0.17" + std::string(58, ' ') + "trailing words", "0.0.17"},
      {200, "0.0.17-" + std::string(70, 'x'),
       "/latest says \"0.0.17-" + std::string(57, 'x') + "\", not a version"},
      {200, "v0.0.17", "/latest says \"v0.0.17\", not a version"},
      {200, "", "/latest says \"\", not a version"},
      {404, "0.0.17", "GET @/latest: 404"},
      {500, "", "GET @/latest: 500"},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    body_ = c.body;
    auto got = latest(hc_, base_, 2s);
    std::string text = got ? *got : got.error().text();
    std::string want = c.want;
    // The port is known only at run time, so the table leaves the address out. Where it belongs
    // inside the text, '@' marks the place; other error texts begin with it and get it put in
    // front. A version is compared as it stands.
    if (auto at = want.find('@'); at != std::string::npos)
      want.replace(at, 1, base_);
    else if (!got)
      want = base_ + want;
    EXPECT_EQ(text, want) << c.status << " " << c.body;
  }
}

}  // namespace
}  // namespace quillo::cli
