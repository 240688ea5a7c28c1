// The release notice and "update" as a user meets them: a copy of the built program in a
// folder of its own, the emulator serving release downloads under QUILLO_GET, and install.sh.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/files.h"
#include "base/settings.h"
#include "base/timefmt.h"
#include "clivers/clivers.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// The versions in these tests are worked out from the one the program was built with, so a version
// bump needs no edits here.
const std::string kThis(settings::kVersion);
// The downloads are published under this one name, so the tests expect a program built for
// linux/amd64.
const std::string kAsset = "quillo_linux_amd64";

// This build's version with `by` added to its patch number.
std::string bumped(int64_t by) {
  // The patch number is not carried over: 0.0.8 with `by` 2 gives 0.0.10, which also needs
  // comparing as numbers and not as text. The empty result isn't met in the tests, as the fixture
  // skips when the version doesn't parse.
  auto v = clivers::Parse(kThis);
  if (!v) return "";
  return fmt::format("{}.{}.{}", v->major, v->minor, v->patch + by);
}

// A version older than this build's (built as x.y.0, the one before is x.y-1.0 or x-1.0.0).
std::string older() {
  auto v = clivers::Parse(kThis);
  if (!v) return "";
  // For example 1.4.3 gives 1.4.2, 1.4.0 gives 1.3.99 and 1.0.0 gives 0.99.99. The 99s need not be
  // real releases; they only have to sort below this build.
  if (v->patch > 0) return fmt::format("{}.{}.{}", v->major, v->minor, v->patch - 1);
  if (v->minor > 0) return fmt::format("{}.{}.99", v->major, v->minor - 1);
  return fmt::format("{}.99.99", v->major - 1);  // 0.0.0 has none; such a build is not released
}

std::string sha256(std::string_view data) {
  return base::sha256Hex(data);
}

// Sorted because a directory is read in no set order and the results are compared with literal
// lists. Hidden names are included, so a leftover temporary file shows up as well.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own emulator, home and copy of the program, so an update replaces the copy
// and leaves the build's own binary alone. Tests publish releases to the emulator, run the copy,
// then look at its output and at the folder around it.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    if (!clivers::Parse(kThis)) GTEST_SKIP() << "a development build does not update";
    bin_ = fs::path(folder_.path()) / "bin";
    fs::create_directories(bin_);
    exe_ = bin_ / "quillo";
    fs::copy_file(QUILLO_BIN, exe_);
    // The bytes are kept so that later checks compare the content itself, which a version number
    // alone would not prove.
    original_ = *base::readFile(exe_);
    env_ = home_.env(emu_);
    getURL_ = emu_.base() + "/releases";
  }

  // Publishes `version` with the build file `program`; `sums` defaults to its true checksum.
  void publish(const std::string& version, const std::string& program,
               const std::optional<std::string>& sums = std::nullopt) {
    // File contents travel as base64, since a JSON string can't carry the arbitrary bytes of a
    // program.
    json files = {{version + "/" + kAsset, base::base64Encode(program)}};
    // A line is the digest, two spaces and the file name, as sha256sum prints it. Passing `sums`
    // replaces the whole list, which is how a test sets up a mismatch.
    files[version + "/SHA256SUMS"] =
        base::base64Encode(sums.value_or(sha256(program) + "  " + kAsset + "\n"));
    emu_.control("POST", "/_control/releases", {{"files", files}});
  }
  // The text is served as given, so a test can add a trailing newline or send something that is no
  // version at all.
  void setLatest(const std::string& text) {
    emu_.control("POST", "/_control/releases", {{"latest", text}});
  }
  RunResult update(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "update");
    return runProgram(exe_.string(), env_, args);
  }
  // The copy is the program it was, and nothing else lies beside it.
  void expectUnchanged(const std::string& context) {
    // The byte comparison catches a replaced or damaged program; the listing catches a leftover
    // quillo.old or temporary file.
    EXPECT_EQ(*base::readFile(exe_), original_) << context;
    EXPECT_EQ(listing(bin_), std::vector<std::string>{"quillo"}) << context;
  }

  Emulator emu_;
  Home home_;
  TempDir folder_;
  fs::path bin_, exe_;
  std::string original_, getURL_;
  Env env_;
};

// The steps build on each other: a check that changes nothing, the update, a start that clears up
// after it, and then an update to a version named on the command line.
TEST_F(Update, ChecksReplacesTheCopyAndTheNextStartRemovesTheOldOne) {
  const std::string next = bumped(1);
  publish(next, original_);  // the same program under a newer version: it can start again
  setLatest(next + "\n");

  RunResult check = update({"--check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out,
            fmt::format("quillo {} is installed, {} is out. Run: quillo update\n", kThis, next));
  expectUnchanged("after --check");

  RunResult done = update();
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, fmt::format("quillo updated {} → {}\n", kThis, next));
  // The replaced program stays beside the new one until the next start, which the `version` run
  // below performs.
  EXPECT_EQ(listing(bin_), (std::vector<std::string>{"quillo", "quillo.old"}));
  // Both files have the same bytes in this step, so this shows that the old copy is whole. That
  // the content really changes is shown by the script release further down.
  EXPECT_EQ(*base::readFile(bin_ / "quillo.old"), original_);
  // The mode has to be set on the new file, because without the execute bits the next start would
  // fail.
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, fs::perms(0755));

  RunResult started = runProgram(exe_.string(), env_, {"version"});
  EXPECT_EQ(started.status, 0);
  EXPECT_EQ(listing(bin_), std::vector<std::string>{"quillo"});

  // A release that is a different program: after the update the copy is that program.
  const std::string later = bumped(2);
  const std::string script = "#!/bin/sh\necho \"quillo " + later + "\"\n";
  publish(later, script);
  // The leading v is accepted and left out of the message. The version updated from is still this
  // build's, because the release installed before was the same program under a newer number.
  RunResult chosen = update({"--version", "v" + later});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out, fmt::format("quillo updated {} → {}\n", kThis, later));
  EXPECT_EQ(runProgram(exe_.string(), env_, {"version"}).out, "quillo " + later + "\n");
}

TEST_F(Update, AnswersWithoutInstallingWhenThereIsNothingToDo) {
  struct Case {
    std::string latest;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {kThis, {}, fmt::format("quillo {} is up to date\n", kThis)},
      {kThis, {"--check"}, fmt::format("quillo {} is up to date\n", kThis)},
      {older(),
       {},
       fmt::format("quillo {} is newer than the latest release ({}); nothing to do\n", kThis,
                   older())},
      // --check with --version compares with that version without asking whether it exists.
      {kThis,
       {"--check", "--version", bumped(4)},
       fmt::format("quillo {} is installed, {} is out. Run: quillo update\n", kThis, bumped(4))},
  };
  for (const auto& c : cases) {
    setLatest(c.latest);
    // Cleared so that the loop below sees just what this run asked for.
    emu_.clearRequests();
    RunResult r = update(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The loop also passes when there were no requests at all. What it rules out is fetching a
    // checksum list or a build when there is nothing to install.
    for (const json& req : emu_.requests()) {
      EXPECT_EQ(req["path"], "/releases/latest") << "nothing but the latest version is asked for";
    }
    expectUnchanged(c.out);
  }
}

// Each case spoils one step of the update and expects exit status 1, nothing on standard output,
// the given error, and the program and its folder untouched.
TEST_F(Update, FailuresLeaveTheProgramAsItWas) {
  const std::string next = bumped(1);
  const std::string url = getURL_ + "/" + next + "/";
  // `arrange` runs after the latest version has been set to `next`, so a case can override that,
  // as the one answering "soon" does.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::string err;  // the whole error output, or a part of it when `part` is set
    bool part = false;
  };
  // It has the length of a SHA-256 digest in hex, so the list reads as well formed and the run
  // gets as far as comparing.
  const std::string wrong(64, '0');
  const Case cases[] = {
      {"checksum differs",
       [&] { publish(next, "#!/bin/sh\n", wrong + "  " + kAsset + "\n"); },
       {},
       fmt::format("quillo: the download does not match SHA256SUMS (got {}, want {}); nothing was "
                   "changed\n",
                   sha256("#!/bin/sh\n"), wrong)},
      {"download cut short",
       [&] {
         publish(next, original_);
         // The checksum published above is the true one, so the failure has to come from the
         // broken transfer. Just the start of that message is compared.
         emu_.fault({{"path", "/releases/" + next + "/" + kAsset}, {"cutAfter", 4096}});
       },
       {},
       "quillo: GET \"" + url + kAsset + "\": ",
       true},
      {"no checksum list",
       [] {},
       {"--version", next},
       fmt::format("quillo: version {} is not published (GET {}SHA256SUMS: 404)\n", next, url)},
      {"no build for this machine",
       [&] {
         // Only the list is published, and its one entry names another platform. The entry uses
         // the " *" form that sha256sum writes for binary mode.
         emu_.control(
             "POST", "/_control/releases",
             {{"files",
               {{next + "/SHA256SUMS", base::base64Encode(wrong + " *quillo_darwin_arm64\n")}}}});
       },
       {},
       fmt::format("quillo: version {} has no build for linux/amd64\n", next)},
      {"listed but missing",
       [&] {
         // The list names this build but the file itself isn't published, so the lookup succeeds
         // and the download gets the 404.
         emu_.control(
             "POST", "/_control/releases",
             {{"files",
               {{next + "/SHA256SUMS", base::base64Encode(wrong + "  " + kAsset + "\n")}}}});
       },
       {},
       fmt::format("quillo: download {}{}: 404\n", url, kAsset)},
      {"latest is not a version",
       [&] { setLatest("soon"); },
       {},
       fmt::format("quillo: could not look up the latest version: {}/latest says \"soon\", not a "
                   "version\n",
                   getURL_)},
      {"bad --version",
       [] {},
       {"--version", "v1.2"},
       "quillo: bad version \"1.2\": use the form 0.0.8\n"},
      {"positional word", [] {}, {"now"}, "quillo: usage: quillo update [--version X] [--check]\n"},
      {"unknown flag",
       [] {},
       {"--force"},
       "quillo: usage: quillo update [--version X] [--check]\n"},
  };
  for (const auto& c : cases) {
    // The emulator is shared by the cases, so the cut download and the "soon" answer are undone
    // before the next case arranges its own state.
    emu_.clearFaults();
    setLatest(next);
    c.arrange();
    RunResult r = update(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    if (c.part) {
      EXPECT_THAT(r.err, HasSubstr(c.err)) << c.name;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    expectUnchanged(c.name);
    // The next case publishes afresh.
    fs::remove_all(fs::path(emu_.dataDir()) / "releases" / next);
  }
}

TEST_F(Update, RefusesAFolderItCannotWriteAndAHomebrewInstall) {
  const std::string next = bumped(1);
  publish(next, original_);
  setLatest(next);

  if (::geteuid() != 0) {  // permissions do not bind root
    // Replacing a file means creating and renaming entries in its folder, so it is the folder that
    // loses write permission and not the program.
    fs::permissions(bin_, fs::perms(0555));
    RunResult r = update();
    // Given back straight after the run, since the temporary folder can't be emptied at the end
    // while this one is read-only.
    fs::permissions(bin_, fs::perms(0755));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fmt::format("quillo: no permission to write in {}. Run it with sudo (sudo "
                                 "quillo update), or reinstall: {}\n",
                                 bin_.string(), settings::kInstall));
    expectUnchanged("read-only folder");
  }

  // The install is recognised without Homebrew being present: a copy under a path of the form
  // Cellar/quillo/<version>/bin is enough.
  fs::path cellar = fs::path(folder_.path()) / "Cellar" / "quillo" / kThis / "bin";
  fs::create_directories(cellar);
  fs::copy_file(exe_, cellar / "quillo");
  emu_.clearRequests();
  RunResult brew = runProgram((cellar / "quillo").string(), env_, {"update"});
  EXPECT_EQ(brew.status, 1);
  EXPECT_EQ(brew.err, fmt::format("quillo: {} looks installed by Homebrew; update it there (brew "
                                  "upgrade quillo)\n",
                                  (cellar / "quillo").string()));
  // The refusal comes before any download. Looking up the latest version is allowed here but not
  // required.
  for (const json& req : emu_.requests()) EXPECT_EQ(req["path"], "/releases/latest");
  EXPECT_EQ(listing(cellar), std::vector<std::string>{"quillo"});
}

// An interrupt during the download ends the run, and takes the temporary file with it.
TEST_F(Update, AnInterruptedDownloadLeavesNoTemporaryFile) {
  const std::string next = bumped(1);
  publish(next, original_);
  setLatest(next);
  // The 20 second delay is longer than the 10 seconds the loop below may wait, so the download is
  // still open when the signal arrives.
  emu_.fault({{"path", "/releases/" + next + "/" + kAsset}, {"delayMs", 20000}});

  for (int sig : {SIGINT, SIGTERM}) {
    Background run(exe_.string(), env_, {"update"}, folder_.path());

    // Wait until the download has begun: the temporary file is there.
    bool begun = false;
    // At most 500 tries 20 ms apart, about 10 seconds. Signalling before the temporary file exists
    // would prove nothing about its removal.
    for (int i = 0; i < 500 && !begun; ++i) {
      for (const auto& name : listing(bin_)) begun = begun || name.starts_with(".quillo-update-");
      if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Not an ASSERT, so the program is still signalled and waited for when the file doesn't
    // appear.
    EXPECT_TRUE(begun) << "no temporary file appeared";
    run.signal(sig);
    RunResult r = run.wait();
    // The program must end by the signal itself and not with an ordinary exit status, so that its
    // caller can tell it was interrupted.
    EXPECT_EQ(r.signal, sig) << r.status << r.err;
    expectUnchanged("after signal " + std::to_string(sig));
    // Set again so that the download of the second pass is held back too.
    emu_.fault({{"path", "/releases/" + next + "/" + kAsset}, {"delayMs", 20000}});
  }
}

// install.sh, run as `curl … | sh` runs it, against the emulator's release downloads.
TEST_F(Update, InstallScriptInstallsACheckedBuildAndRefusesAMismatch) {
  const std::string next = bumped(1);
  const std::string script = "#!/bin/sh\necho \"quillo " + next + "\"\n";
  publish(next, script);
  setLatest(next + "\n");
  fs::path into = fs::path(folder_.path()) / "installed";
  // The environment is written out in full instead of taken from the fixture. TMPDIR points into
  // the test's folder so that anything the script leaves behind shows in the last listing. The
  // install folder doesn't exist yet, so the script has to create it.
  Env env = {{"HOME", home_.path()},
             {"QUILLO_GET", getURL_ + "/"},
             {"QUILLO_INSTALL_DIR", into.string()},
             {"TMPDIR", folder_.path()}};

  // With no version argument the script looks up the latest one, whose text ends in a newline
  // here.
  RunResult ok = runProgram("/bin/sh", env, {QUILLO_INSTALL_SCRIPT});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_THAT(ok.out, HasSubstr("quillo " + next + " installed as " + (into / "quillo").string()));
  EXPECT_EQ(*base::readFile(into / "quillo"), script);
  EXPECT_EQ(fs::status(into / "quillo").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(runProgram((into / "quillo").string(), env, {}).out, "quillo " + next + "\n");

  const std::string other = bumped(2);
  publish(other, "#!/bin/sh\necho tampered\n", std::string(64, 'f') + " *" + kAsset + "\n");
  // The version is given as an argument because the latest is still `next`. The published list
  // doesn't match the build, so the checks below expect the earlier install to be intact.
  RunResult bad = runProgram("/bin/sh", env, {QUILLO_INSTALL_SCRIPT, other});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("does not match SHA256SUMS"));
  EXPECT_EQ(*base::readFile(into / "quillo"), script);
  EXPECT_EQ(listing(into), std::vector<std::string>{"quillo"});
  EXPECT_EQ(listing(folder_.path()), (std::vector<std::string>{"bin", "installed"}))
      << "the script's temporary folder is gone";
}

// Adds the release notice to the update fixture. A test writes the cache file with a chosen age
// and version, runs a command, and then counts the lookups and reads standard error.
class Notice : public Update {
 protected:
  void SetUp() override {
    Update::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the rest
    // would run on a fixture that was never filled in.
    if (IsSkipped()) return;
    // Any run with this variable set shows no notice, so it must be gone for these tests to see
    // one.
    env_.erase("QUILLO_NO_UPDATE_CHECK");
    env_["QUILLO_TOKEN"] = emu_.defaultKey();
    cache_ = fs::path(home_.cacheDir()) / "quillo" / "update.json";
  }
  void writeCache(const base::Time& checked, const std::string& newest) {
    fs::create_directories(cache_.parent_path());
    json doc = {{"checked", checked.rfc3339()}, {"latest", newest}};
    ASSERT_TRUE(base::writeFileAtomic(cache_, doc.dump(), 0644).ok());
  }
  // Each comparison adds 0 or 1, so other requests made by the command don't count.
  int latestRequests() {
    int n = 0;
    for (const json& req : emu_.requests()) n += req["path"] == "/releases/latest";
    return n;
  }
  // The whole line with its newline, so it can be compared with everything on standard error.
  std::string noticeOf(const std::string& newest) {
    return fmt::format("A new quillo is out ({} → {}). Run: quillo update\n", kThis, newest);
  }
  fs::path cache_;
};

TEST_F(Notice, ComesFromTheCacheAndChecksAtMostOnceADay) {
  const std::string next = bumped(1);
  setLatest(next);
  // Taken once, so the cache ages and the later check of the recorded time share one reference.
  const base::Time now = base::Time::now();
  struct Case {
    std::string name;
    std::optional<base::Time> checked;  // no cache file when absent
    std::string cached;
    std::vector<std::string> args;
    int requests;
    std::string notice;
  };
  // With a cache an hour old the notice must come from the file, as no lookup is allowed. At 25
  // hours the cached version is this build's own, so the notice can only come from a fresh lookup.
  // A time two days ahead also counts as out of date; otherwise a clock once set wrong would
  // silence the check until then. JSON output and `version` neither ask nor tell.
  const Case cases[] = {
      {"an hour old, newer cached",
       now.addSeconds(-3600),
       next,
       {"sites", "ls"},
       0,
       noticeOf(next)},
      {"an hour old, same cached", now.addSeconds(-3600), kThis, {"sites", "ls"}, 0, ""},
      {"an hour old, older cached", now.addSeconds(-3600), older(), {"sites", "ls"}, 0, ""},
      {"a pre-release of this version",
       now.addSeconds(-3600),
       kThis + "-rc1",
       {"sites", "ls"},
       0,
       ""},
      {"a day and an hour old",
       now.addSeconds(-25 * 3600),
       kThis,
       {"sites", "ls"},
       1,
       noticeOf(next)},
      {"two days ahead", now.addSeconds(48 * 3600), kThis, {"sites", "ls"}, 1, noticeOf(next)},
      {"no cache yet", std::nullopt, "", {"whoami", "--json=false"}, 1, noticeOf(next)},
      {"JSON output", std::nullopt, "", {"whoami", "--json"}, 0, ""},
      {"version first", now.addSeconds(-3600), next, {"version"}, 0, ""},
  };
  for (const auto& c : cases) {
    // A case that looked up the version leaves a fresh cache behind, which would answer for the
    // next one.
    fs::remove(cache_);
    if (c.checked) writeCache(*c.checked, c.cached);
    emu_.clearRequests();
    RunResult r = runProgram(exe_.string(), env_, c.args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(latestRequests(), c.requests) << c.name;
    EXPECT_EQ(r.err, c.notice) << c.name;
    // After a lookup the cache must hold the new answer and the current time, or each later run
    // would ask again.
    if (c.requests > 0) {
      auto rec = json::parse(*base::readFile(cache_));
      EXPECT_EQ(rec["latest"], next) << c.name;
      auto checked = base::Time::parseRFC3339(rec["checked"].get<std::string>());
      ASSERT_TRUE(checked) << c.name;
      // The minute is counted from the start of the test and not of this case, so it has to cover
      // the cases before it too. It also shows that a time in the future was replaced.
      EXPECT_LT(std::abs(checked->since(now).count()),
                std::chrono::nanoseconds(std::chrono::minutes(1)).count())
          << c.name;
      EXPECT_EQ(fs::status(cache_).permissions() & fs::perms::all, fs::perms(0644));
    }
  }

  // The notice comes before the command's own error report.
  writeCache(now.addSeconds(-60), next);
  RunResult failed = runProgram(exe_.string(), env_, {"sites", "create", "Not A Name"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, ::testing::StartsWith(noticeOf(next)));
  // Longer than the notice alone, so the command's own error was printed after it.
  EXPECT_GT(failed.err.size(), noticeOf(next).size());

  // Switched off by the environment.
  writeCache(now.addSeconds(-60), next);
  // Each variable is set alone, with a fresh cache that names a newer version, so a notice would
  // appear if the variable were ignored.
  for (const auto& [name, value] :
       {std::pair{"CI", "1"}, std::pair{"QUILLO_NO_UPDATE_CHECK", "1"}}) {
    Env env = env_;
    env[name] = value;
    EXPECT_EQ(runProgram(exe_.string(), env, {"sites", "ls"}).err, "") << name;
  }
}

TEST_F(Notice, ASlowServerDoesNotHoldUpTheExit) {
  setLatest(bumped(1));
  // Two days old, so the run has to ask the server, which is what the delay below holds up.
  writeCache(base::Time::now().addSeconds(-2 * 24 * 3600), kThis);
  const std::string before = *base::readFile(cache_);
  emu_.fault({{"path", "/releases/latest"}, {"delayMs", 6000}});

  // The steady clock isn't moved by changes to the system time, which could spoil the measurement.
  auto start = std::chrono::steady_clock::now();
  RunResult r = runProgram(exe_.string(), env_, {"sites", "ls"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.err;  // a clean end while the request is still out
  EXPECT_EQ(r.err, "");
  // The run gives up on the check long before the server answers.
  EXPECT_LT(took, std::chrono::seconds(4));
  // The recorded time stays two days old, so the next run tries the lookup again.
  EXPECT_EQ(*base::readFile(cache_), before) << "the cache is left for the next run";
}

}  // namespace
}  // namespace quillo::e2e
